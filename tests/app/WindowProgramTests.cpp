// The murmelio window on a private X server, used as a user and a window manager would: a click on
// a button runs its action, typed text reaches a text field, focus and hiding change the
// application's state, and closing the window or a termination signal ends the program cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/Program.h"
#include "tests/app/X11Window.h"
#include "tests/support/Skips.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbServer.h"

namespace {

using testsupport::Program;
using testsupport::runCommand;

// murmelio --test-screen on its own Xvfb, with its window found; tests are skipped where Xvfb
// cannot start.
class WindowProgram : public testing::Test {
 protected:
  // `screen` is the X server's screen; `workArea` ("x,y,width,height"), when given, is published on
  // the root window as a desktop's panels would; `extra` adds to the program's environment.
  void open(std::vector<std::string> arguments, const std::string& screen = "1600x1000x24",
            const std::string& workArea = "", const std::map<std::string, std::string>& extra = {}) {
    server = std::make_unique<testsupport::XvfbServer>(screen);
    if (server->display().empty()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
    env = {{"DISPLAY", server->display()}, {"WAYLAND_DISPLAY", ""}};
    if (!workArea.empty()) {
      ASSERT_EQ(runCommand({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", workArea}, env), 0);
    }
    auto programEnv = env;
    for (const auto& [name, value] : extra) programEnv[name] = value;
    programEnv["MURMELIO_HOME"] = home.path().string();
    // Under AddressSanitizer: what the window system's libraries keep until exit is theirs.
    programEnv["LSAN_OPTIONS"] = std::string("suppressions=") + testsupport::lsanSuppressions() + ":print_suppressions=0";
    arguments.insert(arguments.begin(), "--test-screen");
    program = std::make_unique<Program>(testsupport::murmelioBinary(), arguments, programEnv);
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(program->waitForLine("The window is open")) << program->output();
    for (int attempt = 0; attempt < 100 && window.empty(); ++attempt) {
      std::string found;
      if (runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Murmelio$"}, env, &found) == 0)
        window = found.substr(0, found.find('\n'));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(window.empty()) << "the window did not appear";
    windowId = std::stoul(window);
  }
  bool click(int x, int y) {
    return runCommand({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"},
                      env) == 0;
  }
  // Expects the program to end with exit status 0.
  void expectCleanExit() {
    auto status = program->waitForExit();
    ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << program->output();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << program->output();
  }

  testsupport::TempDir home;
  std::unique_ptr<testsupport::XvfbServer> server;
  std::map<std::string, std::string> env;
  std::unique_ptr<Program> program;
  std::string window;
  unsigned long windowId = 0;
};

TEST_F(WindowProgram, AClickRunsTheButtonsActionTypedTextReachesTheFieldAndClosingEndsCleanly) {
  open({});
  ASSERT_NE(program->output().find("The window is open: 1180 × 820 points"), std::string::npos) << program->output();
  int buttonX = 0, buttonY = 0, fieldX = 0, fieldY = 0;
  auto at = program->output().find("test screen: ");
  ASSERT_NE(at, std::string::npos) << program->output();
  ASSERT_EQ(std::sscanf(program->output().c_str() + at, "test screen: button at %d,%d text field at %d,%d", &buttonX,
                        &buttonY, &fieldX, &fieldY),
            4)
      << program->output();

  ASSERT_TRUE(click(buttonX, buttonY));
  EXPECT_TRUE(program->waitForLine("button tapped")) << program->output();
  ASSERT_TRUE(click(fieldX, fieldY));
  ASSERT_EQ(runCommand({"xdotool", "type", "--window", window, "--delay", "20", "hello world"}, env), 0);

  ASSERT_TRUE(testsupport::requestWindowClose(server->display(), windowId));
  expectCleanExit();
  EXPECT_NE(program->output().find("text field: [hello world]"), std::string::npos) << program->output();
  // The application hears of its end once, though the window system reports both the closed
  // window and the end of the last one.
  EXPECT_EQ(program->output().find("text field:"), program->output().rfind("text field:")) << program->output();
}

TEST_F(WindowProgram, FocusAndHidingChangeTheApplicationsStateAndATerminationSignalEndsCleanly) {
  open({"--phone"});
  ASSERT_NE(program->output().find("The window is open: 390 × 844 points"), std::string::npos) << program->output();
  const std::string active = "application: UIApplicationDidBecomeActiveNotification";
  ASSERT_TRUE(program->waitForCount(active, 1)) << program->output();

  ASSERT_TRUE(testsupport::setInputFocus(server->display(), 0));
  EXPECT_TRUE(program->waitForLine("application: UIApplicationWillResignActiveNotification")) << program->output();
  ASSERT_TRUE(testsupport::setWindowMapped(server->display(), windowId, false));
  EXPECT_TRUE(program->waitForLine("application: UIApplicationDidEnterBackgroundNotification")) << program->output();
  ASSERT_TRUE(testsupport::setWindowMapped(server->display(), windowId, true));
  EXPECT_TRUE(program->waitForLine("application: UIApplicationWillEnterForegroundNotification")) << program->output();
  EXPECT_TRUE(program->waitForCount(active, 2)) << program->output();

  program->signal(SIGTERM);
  expectCleanExit();
  EXPECT_NE(program->output().find("ending on SIGTERM"), std::string::npos) << program->output();
  EXPECT_NE(program->output().find("text field: []"), std::string::npos) << "will-terminate reached the application";
}

// The window's first size and place fit the desktop's work area whatever the screen and its scale,
// the idiom follows from the points that fit, and the window carries what a task bar and a window
// switcher read: its icon, its class, and no transient-for (which marks a dialog).
TEST_F(WindowProgram, TheFirstSizeFitsTheWorkAreaAndTheWindowCarriesItsIconAndClass) {
  struct Case {
    const char* screen;
    const char* workArea;  // x, y, width, height in pixels; "" for none (the whole screen)
    const char* gdkScale;
    std::vector<std::string> arguments;
    int areaX, areaY, areaWidth, areaHeight;
    bool tablet;
  };
  const Case cases[] = {
      {"1366x768x24", "", "", {}, 0, 0, 1366, 768, true},
      {"1366x768x24", "0,32,1366,700", "", {"--phone"}, 0, 32, 1366, 700, false},
      {"1920x1200x24", "", "2", {}, 0, 0, 1920, 1200, true},
      {"1920x1200x24", "64,0,1856,1200", "2", {}, 64, 0, 1856, 1200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " work area " + c.workArea + " GDK_SCALE=" + c.gdkScale);
    window.clear();
    open(c.arguments, c.screen, c.workArea, {{"GDK_SCALE", c.gdkScale}});
    if (IsSkipped() || HasFatalFailure()) return;
    std::string info;
    ASSERT_EQ(runCommand({"xwininfo", "-id", window}, env, &info), 0);
    int x = -1, y = -1, width = 0, height = 0;
    auto number = [&info](const std::string& label, int& value) {
      auto at = info.find(label);
      ASSERT_NE(at, std::string::npos) << info;
      value = std::atoi(info.c_str() + at + label.size());
    };
    number("Absolute upper-left X:", x);
    number("Absolute upper-left Y:", y);
    number("Width:", width);
    number("Height:", height);
    // Room is left for a window manager's title bar above the window.
    EXPECT_GE(x, c.areaX) << info;
    EXPECT_GE(y, c.areaY) << info;
    EXPECT_LE(x + width, c.areaX + c.areaWidth) << info;
    EXPECT_LE(y + height + 40, c.areaY + c.areaHeight) << info;
    // The scaled screen gets a window of the same points, twice the pixels.
    const int scale = *c.gdkScale ? std::atoi(c.gdkScale) : 1;
    double pointsWide = 0, pointsHigh = 0;
    auto line = program->output().find("The window is open: ");
    ASSERT_NE(line, std::string::npos);
    ASSERT_EQ(std::sscanf(program->output().c_str() + line, "The window is open: %lf × %lf", &pointsWide, &pointsHigh), 2)
        << program->output();
    EXPECT_EQ(std::lround(pointsWide * scale), width);
    EXPECT_EQ(std::lround(pointsHigh * scale), height);
    EXPECT_EQ(pointsWide >= 768, c.tablet) << pointsWide;
    // As large as the work area allows (less a frame's room, which scales with the desktop), up to
    // the window's own default.
    EXPECT_GE((pointsHigh + 56) * scale, std::min(c.areaHeight, (c.tablet ? 820 : 844) * scale)) << info;

    // The class is there from the start; the icon follows the first frame.
    std::string properties;
    for (int attempt = 0; attempt < 100; ++attempt) {
      properties.clear();
      ASSERT_EQ(runCommand({"xprop", "-id", window, "WM_CLASS", "WM_TRANSIENT_FOR", "_NET_WM_ICON"}, env, &properties), 0);
      if (properties.find("Icon (") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(properties.find("WM_CLASS(STRING) = \"murmelio\", \"murmelio\""), std::string::npos) << properties;
    EXPECT_NE(properties.find("WM_TRANSIENT_FOR:  not found"), std::string::npos) << properties;
    for (const char* size : {"Icon (16 x 16)", "Icon (32 x 32)", "Icon (48 x 48)", "Icon (128 x 128)"})
      EXPECT_NE(properties.find(size), std::string::npos) << size;
    program->signal(SIGTERM);
    expectCleanExit();
  }
}

}  // namespace
