// The Wi-Fi transfer screen driven from the settings list: the panel with its addresses, the
// passcode notice, the error for a port that cannot be bound, and the server's end with "Cancel",
// with the settings screen, and with the application.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "audio/EditorAdapter.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/BDHost.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UIWindow.h"
#include "shell/AppDelegate.h"
#include "shell/ControllerFactory.h"
#include "shell/RootViewController.h"
#include "shell/SettingsViewController.h"
#include "shell/wifi/WiFiTransfer.h"
#include "tests/audio/EditorJobs.h"
#include "tests/library/LibraryFixture.h"
#include "tests/platform/media/PrivateBus.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/FakeScreenSaver.h"
#include "tests/support/LoopbackHTTP.h"
#include "tests/support/BasicCredentials.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"

namespace {

// A socket bound to a free loopback port; the port stays taken while the object lives.
class TakenPort {
 public:
  // sin_port is left at zero, so bind lets the system choose a free port, which getsockname then
  // reads back; listen keeps the port taken for a server that tries to bind it.
  TakenPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 1);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TakenPort() { release(); }
  // release() can run more than once: fd_ becomes -1, so a later call and the destructor close
  // nothing more.
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Something accepts on the loopback port exactly when connect succeeds; a refused connection means
// no server is listening.
bool listening(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Runs curl and returns only the status code it prints, such as "200"; auth is pasted into the
// command as extra curl options. If popen fails the result is empty.
std::string fetchStatus(uint16_t port, const std::string& auth = "") {
  std::string command = "curl -s -o /dev/null -w '%{http_code}' " + auth + " http://127.0.0.1:" + std::to_string(port) + "/";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[64];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

class WiFiScreenTest : public LibraryTest {
 protected:
  // Each test gets a settings list in a phone-sized window, with one take in the documents, pumped
  // so its rows exist before they are tapped.
  void SetUp() override {
    LibraryTest::SetUp();
    NSUserDefaults::standardUserDefaults().resetForTesting();
    Settings::resetForTesting();
    InterfaceImages::install();
    ControllerFactory::resetForTesting();
    makeFile(documents() / "Take 1.m4a", 1.7e9, "take");
    settings = SettingsViewController::create();
    nav = UINavigationController::createWithRootViewController(settings);
    window = std::make_shared<UIWindow>(CGRectMake(0, 0, 390, 844));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    UITestDriver::pump();
  }
  void TearDown() override {
    settings.reset();
    // Any server still running is stopped so that no port stays bound into the next test; the
    // password is cleared because some tests set one.
    WiFiTransferServer::stopAll();
    Settings::shared().setPassword(std::nullopt);
    ControllerFactory::resetForTesting();
    LibraryTest::TearDown();
  }
  // Starts the transfer from its row in the settings list on `port`.
  void startOn(uint16_t port) {
    // The port is stored before the tap so that the transfer reads it when it starts.
    NSUserDefaults::standardUserDefaults().setObject(PlistValue(int64_t(port)), WiFiTransfer::kPortKey);
    const auto& sections = Settings::shared().settingItems();
    // Taps every row whose action is Wi-Fi, passing row r of section s as the index path.
    for (size_t s = 0; s < sections.size(); ++s)
      for (size_t r = 0; r < sections[s].size(); ++r)
        if (sections[s][r]->action() == SettingItem::ActionWiFi) {
          ASSERT_TRUE(UITestDriver::tapRow(settings->tableView(), NSIndexPath::indexPathForRow(NSInteger(r), NSInteger(s))));
        }
    UITestDriver::pump();
    // A panel appears both on success and on a bind error, so its presence says nothing about the
    // server.
    ASSERT_NE(settings->wifiPanel(), nullptr);
  }
  // Starts the transfer on a port that was free a moment ago and returns it. Another process may
  // take the port between its release here and the server's bind: then the panel shows the error,
  // is closed, and another port is tried.
  uint16_t startOnAFreePort() {
    // Each try releases the port just before startOn so that the server can bind it.
    for (int attempt = 0; attempt < 20; ++attempt) {
      TakenPort free;
      free.release();
      startOn(free.port());
      // A failed ASSERT inside startOn returns only from startOn, so the fatal failure is checked
      // here.
      if (HasFatalFailure()) return 0;
      if (settings->server()) return free.port();
      // If the panel's button cannot be tapped, no retry is possible, and the loop ends with the
      // failure below.
      if (!UITestDriver::tap(settings->wifiPanel()->button())) break;
      UITestDriver::pump();
    }
    ADD_FAILURE() << "no free port could be bound";
    return 0;
  }
  std::string label() { return settings->wifiPanel()->label()->text(); }
  std::string details() { return settings->wifiPanel()->detailsLabel()->text(); }

  std::shared_ptr<SettingsViewController> settings;
  std::shared_ptr<UINavigationController> nav;
  std::shared_ptr<UIWindow> window;
};

TEST_F(WiFiScreenTest, ThePanelShowsTheAddressesAndCancelStopsTheServer) {
  const auto address = BDHost::ipAddress();
  // The details are checked to begin with this address, so the test is skipped without one.
  if (!address) SKIP_WITHOUT_SERVICE() << "no network interface with an IPv4 address";
  const uint16_t port = startOnAFreePort();
  ASSERT_NE(settings->server(), nullptr);
  // The title line heads the panel; the sentence after it, saying what the addresses are for,
  // stands above them.
  const std::string whole = NSLocalizedString("WiFiFileSharing");
  EXPECT_EQ(label(), NSLocalizedTitle("WiFiFileSharing"));
  ASSERT_GT(whole.size(), label().size() + 1) << "the text explains the addresses after its title line";
  const std::string explanation = whole.substr(label().size() + 1);
  const std::string suffix = ":" + std::to_string(port);
  // rfind at position 0 tests for a prefix: the details must begin with the explanation, a blank
  // line, then the numeric address with the port.
  EXPECT_EQ(details().rfind(explanation + "\n\nhttp://" + *address + suffix + "\n", 0), 0u) << details();
  // The host line carries the same port suffix, for example ".local:8080".
  EXPECT_NE(details().find(".local" + suffix), std::string::npos) << details();
  EXPECT_EQ(details().find(NSLocalizedString("WiFiPasscodeNote")), std::string::npos) << "no passcode, no notice";
  EXPECT_TRUE(UIApplication::shared().isIdleTimerDisabled());
  // The panel is the HUD of the navigation controller's view, which covers whatever screen is
  // shown.
  EXPECT_EQ(ProgressHUD::HUDForView(nav->view()), settings->wifiPanel()) << "over the screen shown";
  EXPECT_EQ(fetchStatus(port), "200");

  auto panel = settings->wifiPanel();
  // The panel is read while it stays up: as wide as an alert, the addresses on one line each, and
  // opaque over the list.
  panel->layoutIfNeeded();
  EXPECT_GE(panel->bezelView()->frame().size.width, 270);
  std::istringstream lines(details());
  for (std::string line; std::getline(lines, line);) {
    // Only the address lines are measured, and each must fit the label's width so that none wraps.
    if (line.rfind("http://", 0) == 0) {
      EXPECT_LE(TextMeasurer::current().sizeOfText(line, panel->detailsLabel()->font()).width,
                panel->detailsLabel()->frame().size.width)
          << "the address wraps: " << line;
    }
  }
  CGFloat alpha = 0;
  ASSERT_TRUE(panel->bezelView()->backgroundColor());
  // Only the alpha is wanted; the other outputs are passed as nullptr.
  panel->bezelView()->backgroundColor()->getRed(nullptr, nullptr, nullptr, &alpha);
  EXPECT_EQ(alpha, 1) << "the list shows through the panel";
  EXPECT_EQ(panel->button()->titleForState(UIControlStateNormal), NSLocalizedString("Cancel"));
  ASSERT_TRUE(UITestDriver::tap(panel->button()));
  UITestDriver::pump();
  EXPECT_EQ(settings->server(), nullptr);
  EXPECT_EQ(settings->wifiPanel(), nullptr);
  // After Cancel the port no longer accepts connections and the idle timer is allowed again.
  EXPECT_FALSE(listening(port));
  EXPECT_FALSE(UIApplication::shared().isIdleTimerDisabled());
  EXPECT_EQ(ProgressHUD::HUDForView(nav->view()), nullptr);
}

TEST_F(WiFiScreenTest, AnEditJobThatEndsWhileTheScreenIsUpLeavesTheScreensaverInhibited) {
  if (!BDHost::ipAddress()) SKIP_WITHOUT_SERVICE() << "no network interface with an IPv4 address";
  testbus::SessionBus bus;
  if (!bus.daemonFound()) SKIP_WITHOUT_SERVICE() << "no dbus-daemon";
  ASSERT_TRUE(bus.start()) << bus.error();
  testsupport::FakeScreenSaver saver;
  ASSERT_TRUE(saver.start(bus.address()));
  testsupport::writeFile(documents() / "Memo.wav", testsupport::silentWav(8000, 8000));
  auto memo = RecordItem::initWithPath((documents() / "Memo.wav").string());

  // A port that was just freed is used once, without the retries of startOnAFreePort.
  TakenPort free;
  free.release();
  startOn(free.port());
  ASSERT_NE(settings->server(), nullptr);
  EXPECT_EQ(saver.inhibitions(), 1u) << "the screen is kept awake";
  auto adapter = EditorAdapter::shared();
  adapter->executeWithEditor(Editor::createInstanceWithFormat("M4A"), EditorJobTypeConvert, {memo});
  // Waits for the job to start before waiting for it to end, so a job that has not begun yet is
  // not taken for one that has ended.
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  ASSERT_TRUE(testsupport::runUntilEditorJobEnds(*adapter)) << "the job did not end";
  // Still exactly one, because the job ended inside the transfer's span.
  EXPECT_EQ(saver.inhibitions(), 1u) << "the job's end leaves the transfer's inhibition";
  EXPECT_TRUE(UIApplication::shared().isIdleTimerDisabled());
  ASSERT_TRUE(UITestDriver::tap(settings->wifiPanel()->button()));
  UITestDriver::pump();
  // Cancel removes the last inhibition.
  EXPECT_EQ(saver.inhibitions(), 0u);
  EXPECT_FALSE(UIApplication::shared().isIdleTimerDisabled());
}

TEST_F(WiFiScreenTest, WithAPasscodeThePagesAskForItAndThePanelSaysSo) {
  if (!BDHost::ipAddress()) SKIP_WITHOUT_SERVICE() << "no network interface with an IPv4 address";
  Settings::shared().setPassword(std::string("2468"));
  const uint16_t port = startOnAFreePort();
  EXPECT_NE(details().find(NSLocalizedString("WiFiPasscodeNote")), std::string::npos) << details();
  // Without credentials the pages answer 401; with the passcode as password and any user name they
  // answer 200.
  EXPECT_EQ(fetchStatus(port), "401");
  EXPECT_EQ(fetchStatus(port, "-u any:2468"), "200");
}

TEST_F(WiFiScreenTest, APortThatCannotBeBoundShowsTheErrorAndServesNothing) {
  if (!BDHost::ipAddress()) SKIP_WITHOUT_SERVICE() << "no network interface with an IPv4 address";
  // taken holds the port for the whole test, so the server's bind fails.
  TakenPort taken;
  startOn(taken.port());
  EXPECT_EQ(settings->server(), nullptr);
  EXPECT_EQ(label(), NSLocalizedString("HTTPError"));
  EXPECT_FALSE(details().empty());
  ASSERT_TRUE(UITestDriver::tap(settings->wifiPanel()->button()));
  UITestDriver::pump();
  EXPECT_EQ(settings->wifiPanel(), nullptr);
}

TEST_F(WiFiScreenTest, TheServerEndsWithTheSettingsScreenAndWithTheApplication) {
  if (!BDHost::ipAddress()) SKIP_WITHOUT_SERVICE() << "no network interface with an IPv4 address";
  // Runs twice on one fixture: the first pass drops the settings screen, the second stops the
  // servers as termination does.
  for (bool byApplication : {false, true}) {
    SCOPED_TRACE(byApplication);
    const uint16_t port = startOnAFreePort();
    ASSERT_TRUE(listening(port));
    if (byApplication) {
      WiFiTransferServer::stopAll();  // what the application's termination runs
    } else {
      // Dropping every reference to the screen stops its server and lets the idle timer run again.
      window->setRootViewController(nullptr);
      nav.reset();
      settings.reset();  // the screen goes away
      EXPECT_FALSE(UIApplication::shared().isIdleTimerDisabled());
    }
    EXPECT_FALSE(listening(port));
    // Only the pass that drops the screen leaves settings null; a new screen is built so the next
    // pass can start the transfer.
    if (!settings) {
      settings = SettingsViewController::create();
      nav = UINavigationController::createWithRootViewController(settings);
      window->setRootViewController(nav);
      UITestDriver::pump();
    }
  }
}

}  // namespace

namespace {

// A wrong passcode from `address`: the status and the Retry-After of the answer.
std::pair<int, int> guess(uint16_t port, const std::string& address, const std::string& passcode) {
  testsupport::LoopbackClient client(address, port);
  const auto answer =
      client.request("/", 10, "Authorization: " + testsupport::basicCredentials("user", passcode) + "\r\n");
  if (!answer) return {0, 0};
  const auto at = answer->head.find("\r\nRetry-After: ");
  // The value is read just past the 15 characters of "\r\nRetry-After: "; a missing header gives
  // 0, and no answer at all gives {0, 0}.
  return {answer->status, at == std::string::npos ? 0 : std::atoi(answer->head.c_str() + at + 15)};
}

// The application's gate is handed to every settings screen, so the transfer closed and opened again
// from another screen starts no guessing afresh: addresses that spent the guesses' budget in the
// first opening are still held in the second.
TEST_F(WiFiScreenTest, TheTransferOpenedAgainFromAnotherScreenKeepsWhatItsGateLearnt) {
  if (!BDHost::ipAddress()) SKIP_WITHOUT_SERVICE() << "no network interface with an IPv4 address";
  Settings::setPasscodeHashCostForTesting(true);
  Settings::shared().setPassword(std::string("2468"));
  auto application = std::make_shared<AppDelegate>();
  UIApplication::shared().setDelegate(application);
  // Unsets the application's delegate when the test ends, also after a failed ASSERT.
  struct Restore {
    ~Restore() { UIApplication::shared().setDelegate(nullptr); }
  } restore;
  // Builds a new settings screen the way the application does and starts the transfer on a fresh
  // free port.
  auto reopen = [&] {
    window->setRootViewController(nullptr);
    settings = SettingsViewController::create();  // as each place of the application makes it
    nav = UINavigationController::createWithRootViewController(settings);
    window->setRootViewController(nav);
    UITestDriver::pump();
    return startOnAFreePort();
  };
  const uint16_t first = reopen();
  ASSERT_NE(first, 0);
  // Thirteen addresses' first two wrong passcodes: the second ones spend the budget.
  for (int a = 1; a <= 13; ++a)
    for (int i = 0; i < 2; ++i) guess(first, "127.8.0." + std::to_string(a), "0" + std::to_string(i));
  const auto held = guess(first, "127.8.0.1", "02");
  EXPECT_EQ(held.first, 429);
  EXPECT_GE(held.second, 60) << "the budget holds the address";
  // Cancel stops the first server before the second screen is opened.
  ASSERT_TRUE(UITestDriver::tap(settings->wifiPanel()->button()));
  UITestDriver::pump();

  const uint16_t second = reopen();
  ASSERT_NE(second, 0);
  // The same address is still held on the new port, because both servers use the one gate.
  const auto again = guess(second, "127.8.0.1", "02");
  EXPECT_EQ(again.first, 429) << "a new gate would hash it";
  EXPECT_GE(again.second, 60);
  EXPECT_EQ(guess(second, "127.8.0.14", "00").first, 401) << "a new address still gets its guess";
}

}  // namespace
