// The murmelio window on a private X server, used as a user and a window manager would: a click on
// a button runs its action, typed text reaches a text field, focus and hiding change the
// application's state, and closing the window or a termination signal ends the program cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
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
  void open(std::vector<std::string> arguments) {
    server = std::make_unique<testsupport::XvfbServer>();
    if (server->display().empty()) SKIP_WITHOUT_SERVICE() << "Xvfb could not start here; the window cannot be tested";
    env = {{"DISPLAY", server->display()}, {"WAYLAND_DISPLAY", ""}};
    auto programEnv = env;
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

}  // namespace
