// The unlock prompt: the passcode check, the hint after repeated attempts, one prompt at a time.
#include "library/Settings.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITestDriver.h"
#include "shell/Authorize.h"
#include "shell/ControllerFactory.h"
#include "tests/shell/ShellFixture.h"

class LockTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Settings::shared().setThemeDidPrompt(true);
    launchToRoot();
    Settings::shared().setPassword("135");
  }
  std::shared_ptr<UIAlertController> prompt(bool* answer) {
    Authorize::shared()->authorizeWithReason("Password", [answer](bool ok) { *answer = ok; });
    RunLoop::main().runUntilIdle();
    return std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  }
};

TEST_F(LockTest, OnlyTheStoredPasscodeEnablesOK) {
  bool answer = false;
  auto alert = prompt(&answer);
  ASSERT_TRUE(alert);
  auto field = alert->textFields().at(0);
  auto ok = alert->actionWithTitle(NSLocalizedString("OK"));
  struct Step {
    const char* typed;
    bool enabled;
  };
  for (const Step& s : {Step{"1", false}, Step{"3", false}, Step{"5", true}, Step{"7", false}}) {
    SCOPED_TRACE(s.typed);
    ASSERT_TRUE(UITestDriver::typeText(field, s.typed));
    EXPECT_EQ(ok->isEnabled(), s.enabled);
  }
  EXPECT_FALSE(alert->chooseAction(ok)) << "a wrong passcode never closes the alert";
  field->setText("135");
  EXPECT_TRUE(Authorize::shared()->verify());
  EXPECT_TRUE(alert->chooseAction(ok));
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(answer);
}

TEST_F(LockTest, TheHintShowsAfterFifteenChangesOrThreeReturns) {
  // Each check hashes the typed text, so the cases are few: 15 changes with a hint, then three
  // Returns with and without one.
  Settings::shared().setPasswordHint(std::string("odd numbers"));
  const std::string hint = NSLocalizedStringWithFormat("HintFormat", std::string("odd numbers"));
  bool answer = true;
  auto alert = prompt(&answer);
  ASSERT_TRUE(alert);
  auto field = alert->textFields().at(0);
  for (int i = 0; i < 14; ++i) UITestDriver::typeText(field, "9");
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(alert->message(), "");
  UITestDriver::typeText(field, "9");
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(alert->message(), hint) << "the 15th change";

  for (bool withHint : {true, false}) {
    SCOPED_TRACE(withHint);
    Settings::shared().setPasswordHint(withHint ? std::optional<std::string>("odd numbers") : std::nullopt);
    alert->setMessage("before");
    EXPECT_FALSE(Authorize::shared()->textFieldShouldReturn(*field));
    EXPECT_FALSE(Authorize::shared()->textFieldShouldReturn(*field));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(alert->message(), "before");
    EXPECT_FALSE(Authorize::shared()->textFieldShouldReturn(*field));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(alert->message(), withHint ? hint : "") << "the third Return";
  }
  field->setText("135");
  EXPECT_TRUE(Authorize::shared()->textFieldShouldReturn(*field)) << "the right passcode is answered true";
  ASSERT_TRUE(alert->chooseActionWithTitle(NSLocalizedString("Cancel")));
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(answer) << "Cancel replies no";
}

TEST_F(LockTest, ASecondRequestJoinsThePromptThatShows) {
  bool first = false, second = false;
  auto alert = prompt(&first);
  ASSERT_TRUE(alert);
  EXPECT_EQ(prompt(&second), alert) << "no second alert";
  alert->textFields().at(0)->setText("135");
  Authorize::shared()->verify();
  ASSERT_TRUE(alert->chooseActionWithTitle(NSLocalizedString("OK")));
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST_F(LockTest, WithoutPasscodeTheReplyIsYesAtOnce) {
  Settings::shared().setPassword(std::nullopt);
  bool answer = false;
  EXPECT_FALSE(prompt(&answer));
  EXPECT_TRUE(answer);
  auto launch = LaunchViewController::create();
  EXPECT_FALSE(launch->authorizeIfNeed());
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(launch->authorizeButton()->isHidden());
}
