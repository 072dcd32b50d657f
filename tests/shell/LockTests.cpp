// The unlock prompt: the passcode check off the main thread, the hint after repeated attempts, one
// prompt at a time.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "library/Settings.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/Authorize.h"
#include "shell/ControllerFactory.h"
#include "shell/wifi/WiFiTransferAuth.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/BasicCredentials.h"
#include "tests/support/TestSupport.h"

using testsupport::runMainUntil;

namespace {

// A passcode check that waits until the test lets it end, and notes what it was asked and where.
class HeldCheck {
 public:
  // Remembers the constructing thread, which is the test's main thread, so any check run on that
  // thread shows up in ranOnMain.
  HeldCheck() : main_(std::this_thread::get_id()) {}
  // The returned callable keeps a raw this, so the HeldCheck must outlive every call. Each call
  // records the passcode, counts itself as running and wakes waitUntilRunning. It then blocks
  // until one release is available, uses it up, and finally returns the real hash comparison.
  Authorize::Check check() {
    return [this](const std::string& hash, const std::string& passcode) {
      std::unique_lock lock(mutex_);
      asked_.push_back(passcode);
      // Sticky: once any single check has run on the main thread, this stays true for the rest of
      // the test.
      onMain_ = onMain_ || std::this_thread::get_id() == main_;
      ++running_;
      changed_.notify_all();
      // The predicate form guards against spurious wakeups. Because each waiter takes one token,
      // releaseOne lets exactly one blocked check finish even though it notifies all.
      changed_.wait(lock, [&] { return released_ > 0; });
      --released_;
      --running_;
      return Settings::passcodeMatchesHash(hash, passcode);
    };
  }
  // Lets one check end.
  void releaseOne() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  // Lets every check end from now on.
  void releaseAll() {
    std::lock_guard lock(mutex_);
    // Each check uses up one token, so 1 << 20 tokens keep every check in the test from blocking
    // again.
    released_ = 1 << 20;
    changed_.notify_all();
  }
  void waitUntilRunning(int count) {
    std::unique_lock lock(mutex_);
    // Waits at most 30 s for exactly count checks to be blocked at once. On timeout, ASSERT_TRUE
    // returns from this void helper and fails the test.
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(30), [&] { return running_ == count; }));
  }
  // Returns a copy made under the lock, so the caller can compare it while a check thread may
  // still be appending.
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  bool ranOnMain() {
    std::lock_guard lock(mutex_);
    return onMain_;
  }

 private:
  const std::thread::id main_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> asked_;
  int running_ = 0;
  int released_ = 0;
  bool onMain_ = false;
};

}  // namespace

// SetUp marks the theme prompt as done before launching, and sets the passcode "135" only after
// the root is up. The test then opens each prompt itself through prompt().
class LockTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Settings::shared().setThemeDidPrompt(true);
    launchToRoot();
    Settings::shared().setPassword("135");
  }
  void TearDown() override {
    Authorize::shared()->cancel();  // a prompt left open would be joined by the next test
    // A check still in flight would call into the test's hook. So the fixture waits for it to end
    // before clearing the hook, and a cleared hook means the next test starts with the default
    // check.
    runMainUntil([] { return !Authorize::shared()->isChecking(); });
    Authorize::setCheckForTesting(nullptr);
    ShellTest::TearDown();
  }
  bool answer_ = false, second_ = false;
  // `answer` outlives the prompt: a member of the fixture.
  std::shared_ptr<UIAlertController> prompt(bool* answer) {
    // The reply is written through the pointer later, from the run loop. If no alert is presented,
    // the cast gives null, which WithoutPasscodeTheReplyIsYesAtOnce relies on.
    Authorize::shared()->authorizeWithReason("Password", [answer](bool ok) { *answer = ok; });
    RunLoop::main().runUntilIdle();
    return std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  }
  static void waitForChecks() {
    runMainUntil([] { return !Authorize::shared()->isChecking(); });
  }
};

TEST_F(LockTest, OnlyTheStoredPasscodeEnablesOK) {
  auto alert = prompt(&answer_);
  ASSERT_TRUE(alert);
  auto field = alert->textFields().at(0);
  auto ok = alert->actionWithTitle(NSLocalizedString("OK"));
  EXPECT_EQ(alert->preferredAction(), ok) << "Return chooses OK";
  struct Step {
    const char* typed;
    bool enabled;
  };
  // The field grows "1", "13", "135", "1357". Only "135" matches the stored passcode, so only that
  // step ends with OK enabled.
  for (const Step& s : {Step{"1", false}, Step{"3", false}, Step{"5", true}, Step{"7", false}}) {
    SCOPED_TRACE(s.typed);
    ASSERT_TRUE(UITestDriver::typeText(field, s.typed));
    EXPECT_FALSE(ok->isEnabled()) << "off at once, before any check of the new text ends";
    waitForChecks();
    EXPECT_EQ(ok->isEnabled(), s.enabled);
  }
  EXPECT_FALSE(alert->chooseAction(ok)) << "a wrong passcode never closes the alert";
  // Deleting the "7" brings the text back to "135".
  ASSERT_TRUE(field->deleteBackward());
  waitForChecks();
  EXPECT_TRUE(ok->isEnabled()) << "back to the passcode";
  EXPECT_TRUE(alert->chooseAction(ok));
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(answer_);
}

TEST_F(LockTest, TypingNeverWaitsForTheCheckWhichRunsOffTheMainThreadForTheLatestTextOnly) {
  HeldCheck held;
  Authorize::setCheckForTesting(held.check());
  auto alert = prompt(&answer_);
  ASSERT_TRUE(alert);
  auto field = alert->textFields().at(0);
  auto ok = alert->actionWithTitle(NSLocalizedString("OK"));

  // Ten digits, the first check still running: every one reaches the field.
  const std::string digits = "1357913579";
  // All ten keystrokes return at once while the first check, for "1", is still held.
  for (char digit : digits) ASSERT_TRUE(UITestDriver::typeText(field, std::string(1, digit)));
  held.waitUntilRunning(1);
  EXPECT_EQ(field->text(), digits);
  EXPECT_EQ(held.asked(), std::vector<std::string>{"1"}) << "one check at a time";
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(Authorize::shared()->textFieldShouldReturn(*field)) << "nothing known of this text yet";

  // The first result is stale; only the text the field holds is checked next, not the nine between.
  for (size_t i = digits.size(); i > 3; --i) ASSERT_TRUE(field->deleteBackward());
  ASSERT_EQ(field->text(), "135");
  // Ends the check for "1". Its result is stale, so the next check is for the field's current text
  // alone, and the nine texts in between are never asked.
  held.releaseOne();
  runMainUntil([&] { return held.asked().size() == 2; });
  EXPECT_EQ(held.asked(), (std::vector<std::string>{"1", "135"}));
  EXPECT_FALSE(ok->isEnabled()) << "the result for \"1\" does not count for \"135\"";
  // This Return is not refused. It is held until the check of "135" ends, which is why answer_
  // turns true below without a further key.
  EXPECT_FALSE(Authorize::shared()->textFieldShouldReturn(*field)) << "not known yet: it waits for the check";
  EXPECT_FALSE(answer_);

  held.releaseOne();
  waitForChecks();
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(answer_) << "the Return pressed during the check of the passcode is answered when it ends";
  EXPECT_FALSE(held.ranOnMain());

  // A new prompt: a change after a Return drops the waiting Return and disables OK at once; a
  // result that arrives for an earlier text changes nothing; a finished check answers at once.
  held.releaseAll();
  alert = prompt(&second_);
  ASSERT_TRUE(alert);
  field = alert->textFields().at(0);
  ok = alert->actionWithTitle(NSLocalizedString("OK"));
  ASSERT_TRUE(UITestDriver::typeText(field, "135"));
  // This Return waits on the check of "135". Typing "7" next drops it, so second_ stays false even
  // after that check ends.
  EXPECT_FALSE(Authorize::shared()->textFieldShouldReturn(*field));
  ASSERT_TRUE(UITestDriver::typeText(field, "7"));
  EXPECT_FALSE(ok->isEnabled());
  waitForChecks();
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(second_);
  EXPECT_EQ(ControllerFactory::presentedViewController(), alert) << "the wrong text keeps the prompt";
  // Back to "135". After that check finishes, OK turns on and a Return is answered true at once.
  ASSERT_TRUE(field->deleteBackward());
  waitForChecks();
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_TRUE(Authorize::shared()->textFieldShouldReturn(*field)) << "answered from the finished check";
  EXPECT_FALSE(held.ranOnMain());
}

TEST_F(LockTest, TheHintShowsAfterFifteenChangesOrThreeReturns) {
  Settings::shared().setPasswordHint(std::string("odd numbers"));
  const std::string hint = NSLocalizedStringWithFormat("HintFormat", std::string("odd numbers"));
  // Starts as true so that the false reply from Cancel at the end is visible.
  answer_ = true;
  auto alert = prompt(&answer_);
  ASSERT_TRUE(alert);
  auto field = alert->textFields().at(0);
  // Fourteen changes leave the message empty. The fifteenth, on the next line, shows the hint.
  for (int i = 0; i < 14; ++i) UITestDriver::typeText(field, "9");
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(alert->message(), "");
  UITestDriver::typeText(field, "9");
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(alert->message(), hint) << "the 15th change";
  waitForChecks();

  // Each pass presses Return three times on the wrong "999…" text. The message is reset to
  // "before" so it can be seen that only the third Return rewrites it: to the hint when one is
  // set, to empty when none is.
  for (bool withHint : {true, false}) {
    SCOPED_TRACE(withHint);
    Settings::shared().setPasswordHint(withHint ? std::optional<std::string>("odd numbers") : std::nullopt);
    alert->setMessage("before");
    EXPECT_FALSE(UITestDriver::pressReturn(field));
    EXPECT_FALSE(UITestDriver::pressReturn(field));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(alert->message(), "before");
    EXPECT_FALSE(UITestDriver::pressReturn(field));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(alert->message(), withHint ? hint : "") << "the third Return";
  }
  field->setText("135");
  // verify stays false until a check of "135" has finished, and waitForChecks lets that happen.
  EXPECT_FALSE(Authorize::shared()->verify()) << "not checked yet";
  waitForChecks();
  EXPECT_TRUE(Authorize::shared()->textFieldShouldReturn(*field)) << "the right passcode is answered true";
  ASSERT_TRUE(alert->chooseActionWithTitle(NSLocalizedString("Cancel")));
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(answer_) << "Cancel replies no";
}

TEST_F(LockTest, ASecondRequestJoinsThePromptThatShows) {
  auto alert = prompt(&answer_);
  ASSERT_TRUE(alert);
  // The second request gets the same alert. Its reply joins the first, so one OK answers both with
  // true.
  EXPECT_EQ(prompt(&second_), alert) << "no second alert";
  ASSERT_TRUE(UITestDriver::typeText(alert->textFields().at(0), "135"));
  waitForChecks();
  ASSERT_TRUE(alert->chooseActionWithTitle(NSLocalizedString("OK")));
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(answer_);
  EXPECT_TRUE(second_);
}

TEST_F(LockTest, WithoutPasscodeTheReplyIsYesAtOnce) {
  Settings::shared().setPassword(std::nullopt);
  // With no passcode, nothing is presented, so prompt returns null, and the reply is already true
  // without running the loop.
  EXPECT_FALSE(prompt(&answer_));
  EXPECT_TRUE(answer_);
  auto launch = LaunchViewController::create();
  // authorizeIfNeed reports false when no passcode is set, and the launch screen hides its
  // authorize button.
  EXPECT_FALSE(launch->authorizeIfNeed());
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(launch->authorizeButton()->isHidden());
}

// The passcode that opens the lock is handed to the Wi-Fi pages' gate as proven: from then on the
// gate tells a right passcode from a wrong one without its slow hash. A wrong one typed at the lock
// proves nothing.
TEST_F(LockTest, ThePasscodeThatOpensTheLockIsKnownToTheWiFiPagesWithoutTheHash) {
  auto gate = delegate_->wifiGate();
  ASSERT_TRUE(gate);
  // Counts every hash the gate computes, so the test can see when a verdict came without one.
  std::atomic<int> hashed{0};
  gate->setCheckForTesting([&hashed](const std::string& hash, const std::string& passcode) {
    ++hashed;
    return Settings::passcodeMatchesHash(hash, passcode);
  });
  auto ask = [&](const std::string& passcode, const std::string& from) {
    return gate->check(testsupport::basicCredentials(from, passcode), from).verdict;
  };
  auto alert = prompt(&answer_);
  ASSERT_TRUE(alert);
  // "13" is wrong, so the gate still needs its hash for "135": one hash.
  ASSERT_TRUE(UITestDriver::typeText(alert->textFields().at(0), "13"));
  waitForChecks();
  EXPECT_EQ(ask("135", "10.0.0.1"), WiFiTransferAuth::Verdict::Allowed);
  EXPECT_EQ(hashed, 1) << "a wrong passcode at the lock proves nothing";
  ASSERT_TRUE(UITestDriver::typeText(alert->textFields().at(0), "5"));
  waitForChecks();
  ASSERT_TRUE(alert->chooseActionWithTitle(NSLocalizedString("OK")));
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(answer_);
  // Once "135" opened the lock, the right and the wrong passcode are both judged without a further
  // hash, and the count stays at 1.
  EXPECT_EQ(ask("135", "10.0.0.2"), WiFiTransferAuth::Verdict::Allowed);
  EXPECT_EQ(ask("531", "10.0.0.3"), WiFiTransferAuth::Verdict::Refused);
  EXPECT_EQ(hashed, 1) << "known without the hash once the lock opened";
}
