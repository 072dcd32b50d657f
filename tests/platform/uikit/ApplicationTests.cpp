// The application: lifecycle order (delegate first, then the notification), the process-wide
// switches, open URL that opens nothing, remote-control events; the device and gestures.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include <string>
#include <vector>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "tests/platform/uikit/GeometryPrint.h"
#include "tests/support/TestSupport.h"

namespace {

struct Delegate : UIApplicationDelegate {
  std::vector<std::string>* log;
  explicit Delegate(std::vector<std::string>* l) : log(l) {}
  bool didFinishLaunchingWithOptions(UIApplication& app, const UIApplicationLaunchOptions&) override {
    log->push_back(std::string("launch") + (app.applicationState() == UIApplicationState::Inactive ? " inactive" : ""));
    return true;
  }
  void applicationDidBecomeActive(UIApplication& app) override {
    log->push_back(std::string("delegate active") + (app.applicationState() == UIApplicationState::Active ? "" : "?"));
  }
  void applicationWillResignActive(UIApplication&) override { log->push_back("delegate resign"); }
  void applicationDidEnterBackground(UIApplication&) override { log->push_back("delegate background"); }
  void applicationWillEnterForeground(UIApplication&) override { log->push_back("delegate foreground"); }
  void applicationWillTerminate(UIApplication&) override { log->push_back("delegate terminate"); }
  bool openURL(UIApplication&, const std::string& url, const UIApplicationOpenURLOptions&) override {
    log->push_back("open " + url);
    return true;
  }
  void remoteControlReceivedWithEvent(UIApplication&, int subtype) override {
    log->push_back("remote " + std::to_string(subtype));
  }
};

}  // namespace

// Each of the five lifecycle notifications gets an observer that logs a fixed label into the same
// vector as the delegate, so the order of delegate and observer entries shows which one is called
// first at every step.
TEST(Application, LifecycleCallsTheDelegateBeforeEachNotification) {
  auto& app = UIApplication::shared();
  // shared() returns one process-wide instance, so it is reset first in case an earlier test left
  // it launched or holding another delegate.
  app.resetForTesting();
  std::vector<std::string> log;
  app.setDelegate(std::make_shared<Delegate>(&log));
  // The tokens are held in this vector for the whole test, which keeps them alive through every
  // lifecycle call below.
  std::vector<std::shared_ptr<NSNotificationCenter::Token>> tokens;
  for (auto [name, label] : {std::pair{UIApplicationDidBecomeActiveNotification, "note active"},
                             std::pair{UIApplicationWillResignActiveNotification, "note resign"},
                             std::pair{UIApplicationDidEnterBackgroundNotification, "note background"},
                             std::pair{UIApplicationWillEnterForegroundNotification, "note foreground"},
                             std::pair{UIApplicationWillTerminateNotification, "note terminate"}}) {
    // The label is copied into a std::string so that each lambda holds its own copy of its text.
    std::string l = label;
    tokens.push_back(NSNotificationCenter::defaultCenter().addObserverForName(
        name, [&log, l](const NSNotification&) { log.push_back(l); }));
  }

  // Launch alone adds three entries: the delegate's launch while the state is still Inactive, then
  // the delegate's and the observer's become-active pair.
  app.launch();
  // The application is already Active after launch, so a second "delegate active" here would break
  // the expected sequence.
  app.becomeActive();  // already active: nothing
  // Entering the background first resigns active, which adds the resign pair and then the
  // background pair.
  app.enterBackground();
  EXPECT_EQ(app.applicationState(), UIApplicationState::Background);
  // Coming back to the foreground logs the foreground pair and then a second become-active pair,
  // with no separate becomeActive call.
  app.enterForeground();
  app.terminate();
  // Thirteen entries, with each delegate line directly before its matching notification line.
  EXPECT_EQ(log, (std::vector<std::string>{"launch inactive", "delegate active", "note active", "delegate resign",
                                           "note resign", "delegate background", "note background",
                                           "delegate foreground", "note foreground", "delegate active", "note active",
                                           "delegate terminate", "note terminate"}));
  app.resetForTesting();
}

// The completion of openURL is queued on the main run loop, and an address that nothing opens is
// still recorded in openedURLs. Remote-control events reach the delegate only between begin and
// end.
TEST(Application, OpenURLRecordsARefusedSchemeAndRemoteEventsNeedRegistration) {
  auto& app = UIApplication::shared();
  app.resetForTesting();
  std::vector<std::string> log;
  app.setDelegate(std::make_shared<Delegate>(&log));

  NSLogCapture capture;
  std::optional<bool> opened;
  // An ftp address opens nothing, but its completion must still run, and it reports false.
  app.openURL("ftp://example.org/x", {}, [&](bool ok) { opened = ok; });
  EXPECT_FALSE(opened.has_value()) << "the completion comes from the main queue";
  // Draining the main run loop runs the queued completion.
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(opened, false) << "nothing was opened, so nothing is reported as opened";
  // openedURLs keeps every requested address, including one that opened nothing.
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"ftp://example.org/x"}));

  EXPECT_TRUE(app.deliverOpenURL("file:///tmp/a.m4a"));
  // Before beginReceivingRemoteControlEvents the delivery returns false, and subtype 100 never
  // reaches the log.
  EXPECT_FALSE(app.deliverRemoteControlEvent(100));
  app.beginReceivingRemoteControlEvents();
  // Subtype 101 is delivered only because it falls between begin and end, so it is the only remote
  // entry in the log.
  EXPECT_TRUE(app.deliverRemoteControlEvent(101));
  app.endReceivingRemoteControlEvents();
  // After endReceivingRemoteControlEvents, deliveries are refused again.
  EXPECT_FALSE(app.deliverRemoteControlEvent(102));
  EXPECT_EQ(log, (std::vector<std::string>{"open file:///tmp/a.m4a", "remote 101"}));

  app.setIdleTimerDisabled(true);
  // The first field of the shortcut item is its type, which is read back as "record" below.
  app.setShortcutItems({{"record", "Record", "", UIApplicationShortcutIcon::iconWithTemplateImageName("record"), {}}});
  EXPECT_TRUE(app.isIdleTimerDisabled());
  ASSERT_EQ(app.shortcutItems().size(), 1u);
  EXPECT_EQ(app.shortcutItems()[0].type, "record");
  // Leaves the shared application clean for the tests that follow.
  app.resetForTesting();
}

// The desktop's settings: a program named by the environment or found on the path, started with the
// page; one that stays open counts as opened, one that fails or is missing does not.
TEST(Application, SettingsAddressesStartTheDesktopsSettingsProgramAtThePage) {
  auto& app = UIApplication::shared();
  app.resetForTesting();
  // With a 0.5 s timeout, the "stay" script, which execs a 2 s sleep, is still running when the
  // time is up. For settings addresses that case counts as opened.
  app.setURLOpenerTimeout(0.5);
  testsupport::TempDir dir;
  const std::string log = (dir / "started").string();
  const std::string script = "#!/bin/sh\nprintf '%s|%s\\n' \"${0##*/}\" \"$*\" >> '" + log +
                             "'\ncase \"$1\" in fail) exit 3;; stay) exec sleep 2;; esac\n";
  // The same script is written under two names, so the logged name shows which program was chosen.
  for (const char* name : {"settings", "pavucontrol"}) {
    testsupport::writeFile(dir / "bin" / name, script);
    // The scripts need the executable bit to be startable.
    ASSERT_EQ(chmod((dir / "bin" / name).c_str(), 0755), 0);
  }
  // PATH is saved so it can be restored after the cases rewrite it; an unset PATH is saved as
  // empty.
  const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
  // With an explicit opener, "app-settings:sound" starts it with "sound", the text after the
  // colon, which logs "settings|sound". With the variable unset and PATH pointing at bin, the
  // second program is found on the path and gets "--tab=4". An opener of "none", or a PATH with no
  // program, makes the address unopenable and starts nothing.
  const struct {
    std::string opener;  // $MURMELIO_SETTINGS_OPENER; empty: unset
    std::string path;    // $PATH
    std::string url;
    bool canOpen, opened;
    std::string started;  // the line the program noted, empty when none ran
  } cases[] = {
      {(dir / "bin" / "settings").string(), savedPath, "app-settings:sound", true, true, "settings|sound"},
      {(dir / "bin" / "settings").string(), savedPath, "app-settings:stay", true, true, "settings|stay"},  // stays open
      {(dir / "bin" / "settings").string(), savedPath, "app-settings:fail", true, false, "settings|fail"},
      {"none", savedPath, "app-settings:sound", false, false, ""},
      {"", (dir / "bin").string(), "app-settings:sound", true, true, "pavucontrol|--tab=4"},  // the volume control
      {"", (dir / "empty").string(), "app-settings:sound", false, false, ""},                  // nothing installed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opener + " " + c.path + " " + c.url);
    // The log is removed before each case so that readFile sees only this case's line. When
    // nothing starts, the expected text is empty.
    std::filesystem::remove(log);
    // An empty opener field unsets the variable, which leaves the lookup to PATH.
    if (c.opener.empty()) unsetenv("MURMELIO_SETTINGS_OPENER");
    else setenv("MURMELIO_SETTINGS_OPENER", c.opener.c_str(), 1);
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(app.canOpenURL(c.url), c.canOpen);
    std::optional<bool> opened;
    app.openURL(c.url, {}, [&](bool ok) { opened = ok; });
    // Pumps the main loop until the completion has run; for the "stay" case that lasts until the
    // timeout.
    testsupport::runMainUntil([&] { return opened.has_value(); });
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(testsupport::readFile(log), c.started.empty() ? "" : c.started + "\n");
  }
  // PATH is restored, and the opener is set to "none", the value the fourth case uses to make
  // settings addresses unopenable, so later tests start neither script.
  setenv("PATH", savedPath.c_str(), 1);
  setenv("MURMELIO_SETTINGS_OPENER", "none", 1);
  app.resetForTesting();
}

// The desktop opener, played by a script that notes its arguments and fails or hangs on request.
TEST(Application, OpenURLHandsWebMailAndFileAddressesToTheOpenerAndReportsItsExit) {
  auto& app = UIApplication::shared();
  app.resetForTesting();
  testsupport::TempDir dir;
  const std::string log = (dir / "opened").string(), opener = (dir / "opener").string();
  // The script logs "argument count|first argument", so each line shows whether the address
  // arrived as exactly one argument. An address containing "fail" exits with 3, and one containing
  // "slow" execs a 30 s sleep.
  testsupport::writeFile(opener,
                         "#!/bin/sh\n"
                         "printf '%s|%s\\n' \"$#\" \"$1\" >> '" + log + "'\n"
                         "case \"$1\" in *fail*) exit 3;; *slow*) exec sleep 30;; esac\n");
  ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
  // Points the application at the script as its URL opener.
  setenv("MURMELIO_URL_OPENER", opener.c_str(), 1);
  // The "slow" case ends after 0.5 s instead of 30 s and is reported as not opened.
  app.setURLOpenerTimeout(0.5);

  // spawned means canOpenURL accepts the address and the script is started: https, an uppercase
  // MAILTO and file addresses qualify, while ftp and a bare path do not.
  const struct {
    std::string url;
    bool spawned, opened;
  } cases[] = {
      {"https://example.org/review?id=1&x=$(touch pwned);echo 'y'", true, true},  // one argument, no shell
      {"MAILTO:someone@example.org", true, true},
      {"file:///music/a take.m4a", true, true},
      {"http://example.org/fail", true, false},  // the opener exits with 3
      {"http://example.org/slow", true, false},  // still running after the timeout: killed
      {"ftp://example.org/x", false, false},
      {"/music/a.m4a", false, false},
  };
  // Answers are keyed by URL because the completions of openers running side by side may arrive in
  // any order.
  std::map<std::string, std::optional<bool>> answers;
  // Every request is issued before any answer is taken, and each completion checks that it runs on
  // the main thread.
  for (const auto& c : cases) {
    EXPECT_EQ(app.canOpenURL(c.url), c.spawned) << c.url;
    app.openURL(c.url, {}, [&answers, url = c.url](bool ok) {
      EXPECT_TRUE(RunLoop::main().isMainThread());
      answers[url] = ok;
    });
  }
  EXPECT_TRUE(answers.empty()) << "answers come from the main queue";
  // Waits until all seven completions have arrived; the slow one arrives only after its timeout
  // has passed.
  testsupport::runMainUntil([&] { return answers.size() == std::size(cases); });
  std::vector<std::string> expectedLines, lines;
  for (const auto& c : cases) {
    EXPECT_EQ(answers[c.url], c.opened) << c.url;
    // Each spawned address must appear as "1|" followed by the address exactly as given, spaces
    // and shell characters included.
    if (c.spawned) expectedLines.push_back("1|" + c.url);
  }
  std::istringstream noted(testsupport::readFile(log));
  for (std::string line; std::getline(noted, line);) lines.push_back(line);
  // Both sides are sorted because the openers append to the log in whatever order they run.
  std::sort(lines.begin(), lines.end());
  std::sort(expectedLines.begin(), expectedLines.end());
  EXPECT_EQ(lines, expectedLines);
  // openedURLs counts all seven requests, whether or not a script was started for them.
  EXPECT_EQ(app.openedURLs().size(), std::size(cases));

  // An injected opener is asked instead, on the main thread; nothing is spawned.
  const std::string notedBefore = testsupport::readFile(log);
  std::vector<std::string> asked;
  // Once an opener is injected, its return value becomes the completion's result, and the log
  // stays as it was.
  app.setURLOpener([&](const std::string& url) {
    asked.push_back(url);
    return true;
  });
  std::optional<bool> opened;
  app.openURL("https://example.org/", {}, [&](bool ok) { opened = ok; });
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(opened, true);
  EXPECT_EQ(asked, (std::vector<std::string>{"https://example.org/"}));
  EXPECT_EQ(testsupport::readFile(log), notedBefore);
  // Leaves the opener variable at "none" for later tests.
  setenv("MURMELIO_URL_OPENER", "none", 1);
  app.resetForTesting();
}

// A proximity state is stored and posted only while monitoring is on, and setting the same value
// again posts nothing.
TEST(Device, ProximityReportsOnlyWhileMonitoring) {
  auto& device = UIDevice::currentDevice();
  device.resetForTesting();
  int changes = 0;
  auto token = NSNotificationCenter::defaultCenter().addObserverForName(
      UIDeviceProximityStateDidChangeNotification, [&](const NSNotification&) { ++changes; });
  // Monitoring is off, so the value is not kept and proximityState still reads false.
  device.setProximityState(true);
  EXPECT_FALSE(device.proximityState());
  device.setProximityMonitoringEnabled(true);
  // The first true while monitoring changes the state and posts once, and the repeated true posts
  // nothing, which gives changes == 1.
  device.setProximityState(true);
  device.setProximityState(true);
  EXPECT_TRUE(device.proximityState());
  EXPECT_EQ(changes, 1);
  // Removing the sensor turns monitoring off, and a later request to enable it is ignored.
  device.setHasProximitySensor(false);
  EXPECT_FALSE(device.isProximityMonitoringEnabled());
  device.setProximityMonitoringEnabled(true);
  EXPECT_FALSE(device.isProximityMonitoringEnabled()) << "no sensor, no monitoring";
  device.setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
  EXPECT_EQ(device.userInterfaceIdiom(), UIUserInterfaceIdiom::Pad);
  // currentDevice is shared, so it is reset for later tests.
  device.resetForTesting();
}

TEST(Gestures, RecognizersReportTheirStatesToTheirActions) {
  auto root = UIView::create(CGRectMake(0, 0, 320, 480));
  auto view = UIView::create(CGRectMake(10, 10, 100, 100));
  root->addSubview(view);
  std::vector<std::string> log;
  // This recognizer needs two taps, and its action logs the state as a number.
  auto tap = std::make_shared<UITapGestureRecognizer>([&](UIGestureRecognizer& g) {
    log.push_back("tap " + std::to_string(static_cast<int>(g.state())));
  });
  tap->setNumberOfTapsRequired(2);
  auto press = std::make_shared<UILongPressGestureRecognizer>([&](UIGestureRecognizer& g) {
    log.push_back("press " + std::to_string(static_cast<int>(g.state())));
  });
  auto pan = std::make_shared<UIPanGestureRecognizer>();
  CGPoint lastTranslation;
  // The target is registered with an empty weak_ptr as its object, and its action reads the
  // translation in the view each time it fires.
  pan->addTarget(std::weak_ptr<void>{}, [&](UIGestureRecognizer& g) {
    lastTranslation = static_cast<UIPanGestureRecognizer&>(g).translationInView(view.get());
    log.push_back("pan " + std::to_string(static_cast<int>(g.state())));
  });

  // A recognizer not yet added to a view recognizes nothing and logs nothing.
  EXPECT_FALSE(tap->tap({5, 5}, 2)) << "not attached to a view";
  view->addGestureRecognizer(tap);
  view->addGestureRecognizer(press);
  view->addGestureRecognizer(pan);
  // A single tap is one short of the required two, so it fails without logging.
  EXPECT_FALSE(tap->tap({5, 5}, 1));
  EXPECT_TRUE(tap->tap({5, 5}, 2));
  // The tap at (5,5) in the view, whose origin is at (10,10), comes out as (15,15) for nullptr.
  EXPECT_EQ(tap->locationInView(nullptr), CGPointMake(15, 15));
  // A press of 0.2 is too short and fails; the default length in the next call succeeds, logging
  // Began and then Ended.
  EXPECT_FALSE(press->press({5, 5}, 0.2));
  EXPECT_TRUE(press->press({5, 5}));
  // A three-point drag reports Began, Changed and Ended, and its translation is the last point
  // minus the first: (30,5).
  pan->drag({{0, 0}, {10, 0}, {30, 5}});
  EXPECT_EQ(lastTranslation, CGPointMake(30, 5));
  // A disabled recognizer neither recognizes nor calls its action, so no further press entries are
  // logged.
  press->setEnabled(false);
  EXPECT_FALSE(press->press({5, 5}));

  // The state numbers come from the enum instead of literals, so the expectation follows its
  // values.
  const std::string ended = std::to_string(static_cast<int>(UIGestureRecognizerState::Ended));
  const std::string began = std::to_string(static_cast<int>(UIGestureRecognizerState::Began));
  const std::string changed = std::to_string(static_cast<int>(UIGestureRecognizerState::Changed));
  EXPECT_EQ(log, (std::vector<std::string>{"tap " + ended, "press " + began, "press " + ended, "pan " + began,
                                           "pan " + changed, "pan " + ended}));
}
