// The murmelio window on a private X server, used as a user would: a click on a button runs its
// action, typed text reaches a text field, and closing the window ends the program cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tests/app/Program.h"
#include "tests/app/WindowClose.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbServer.h"

namespace {

using testsupport::Program;
using testsupport::runCommand;

TEST(WindowProgram, AClickRunsTheButtonsActionTypedTextReachesTheFieldAndClosingEndsCleanly) {
  testsupport::XvfbServer server;
  if (server.display().empty()) GTEST_SKIP() << "Xvfb could not start here; the window cannot be tested";
  const std::map<std::string, std::string> env{{"DISPLAY", server.display()}, {"WAYLAND_DISPLAY", ""}};
  testsupport::TempDir home;
  auto programEnv = env;
  programEnv["MURMELIO_HOME"] = home.path().string();
  Program program(MURMELIO_BINARY, {"--test-screen"}, programEnv);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitForLine("The window is open: 1180 × 820 points")) << program.output();

  int buttonX = 0, buttonY = 0, fieldX = 0, fieldY = 0;
  auto at = program.output().find("test screen: ");
  ASSERT_NE(at, std::string::npos) << program.output();
  ASSERT_EQ(std::sscanf(program.output().c_str() + at, "test screen: button at %d,%d text field at %d,%d", &buttonX,
                        &buttonY, &fieldX, &fieldY),
            4)
      << program.output();

  std::string window;
  for (int attempt = 0; attempt < 100 && window.empty(); ++attempt) {
    std::string found;
    if (runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Murmelio$"}, env, &found) == 0)
      window = found.substr(0, found.find('\n'));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(window.empty()) << "the window did not appear";

  auto click = [&](int x, int y) {
    return runCommand({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"},
                      env);
  };
  ASSERT_EQ(click(buttonX, buttonY), 0);
  EXPECT_TRUE(program.waitForLine("button tapped")) << program.output();

  ASSERT_EQ(click(fieldX, fieldY), 0);
  ASSERT_EQ(runCommand({"xdotool", "type", "--window", window, "--delay", "20", "hello world"}, env), 0);

  ASSERT_TRUE(testsupport::requestWindowClose(server.display(), std::stoul(window)));
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "watchdog: closing the window did not end the program";
  EXPECT_TRUE(WIFEXITED(*status)) << program.output();
  EXPECT_EQ(WEXITSTATUS(*status), 0) << program.output();
  EXPECT_NE(program.output().find("text field: [hello world]"), std::string::npos) << program.output();
}

}  // namespace
