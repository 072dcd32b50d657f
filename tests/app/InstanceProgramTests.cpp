// One murmelio per user: a second process hands its files and quick actions to the running one
// over the private socket and exits; an unknown action is refused. A launch made while the running
// one ends is never handed to it: it shows a window of its own once the other has gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/AppWindow.h"
#include "tests/app/Program.h"
#include "tests/app/X11Window.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XvfbServer.h"

namespace fs = std::filesystem;
using testsupport::Program;

TEST(InstanceProgram, ASecondProcessHandsItsRequestToTheRunningOne) {
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const std::map<std::string, std::string> env{{"MURMELIO_HOME", home}, {"XDG_RUNTIME_DIR", ""}};
  Program first(testsupport::murmelioBinary(), {"--headless"}, env);
  ASSERT_TRUE(first.waitForLine("data folder")) << first.output();

  const fs::path socket = fs::path(home) / "run" / "murmelio.socket";
  struct stat st {};
  ASSERT_EQ(stat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(socket.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  struct Case {
    const char* type;
    int status;
  };
  for (const Case& c : {Case{"record", 0}, Case{"pause-record", 0}, Case{"stop-record", 0}, Case{"pause-play", 0},
                        Case{"bogus", 2}}) {
    SCOPED_TRACE(c.type);
    auto status = testsupport::runCommand({testsupport::murmelioBinary(), "--action", c.type}, env);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, c.status);
    if (c.status == 0) {
      EXPECT_TRUE(first.waitForLine(std::string("Quick action ") + c.type)) << first.output();
    }
  }

  // An opened file goes to the library of the running instance.
  const fs::path outside = dir.path() / "take.wav";
  testsupport::writeFile(outside, testsupport::silentWav(8000, 800));
  auto status = testsupport::runCommand({testsupport::murmelioBinary(), outside.string()}, env);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  const fs::path imported = fs::path(home) / "Documents" / "take.wav";
  for (int i = 0; i < 500 && !fs::exists(imported); ++i) first.waitForLine("\x01", 0.01);
  EXPECT_TRUE(fs::exists(imported));
  EXPECT_TRUE(fs::exists(outside)) << "copied: a file opened from elsewhere stays with its owner";

  first.signal(SIGTERM);
  auto end = first.waitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(WIFEXITED(*end) && WEXITSTATUS(*end) == 0) << first.output();
  EXPECT_FALSE(fs::exists(socket)) << "the socket goes with the instance";
}

// Two threads that keep cores busy while they live.
class BusyLoops {
 public:
  BusyLoops() {
    for (int i = 0; i < 2; ++i)
      threads_.emplace_back([this] {
        for (volatile unsigned long n = 0; busy_.load(std::memory_order_relaxed); n = n + 1) {
        }
      });
  }
  ~BusyLoops() {
    busy_ = false;
    for (auto& thread : threads_) thread.join();
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::atomic<bool> busy_{true};
  std::vector<std::thread> threads_;
};

// Each launch is made the moment the window before it is told to end (SIGTERM), on cores kept busy
// so that the ending instance is slow to go: every launch shows a window of its own, and the one
// before it exits cleanly.
TEST(InstanceProgram, ALaunchWhileThePreviousInstanceEndsShowsItsWindow) {
  testsupport::XvfbServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb could not start";
  testsupport::TempDir dir;
  const std::map<std::string, std::string> env{
      {"MURMELIO_HOME", (dir.path() / "home").string()},
      {"XDG_RUNTIME_DIR", ""},
      {"DISPLAY", server.display()},
      {"WAYLAND_DISPLAY", ""},
      {"DBUS_SESSION_BUS_ADDRESS", ""},
      {"MURMELIO_AUDIO", "virtual"},
      {"LSAN_OPTIONS", std::string("suppressions=") + testsupport::lsanSuppressions() + ":print_suppressions=0"}};
  BusyLoops busy;
  constexpr int kLaunches = 50;
  auto current = std::make_unique<Program>(testsupport::murmelioBinary(), std::vector<std::string>{}, env);
  ASSERT_TRUE(current->waitForLine("The window is open")) << current->output();
  int shown = 0;
  for (int launch = 0; launch < kLaunches && !HasFatalFailure(); ++launch) {
    SCOPED_TRACE("launch " + std::to_string(launch + 1));
    current->signal(SIGTERM);
    auto next = std::make_unique<Program>(testsupport::murmelioBinary(), std::vector<std::string>{}, env);
    auto end = current->waitForExit();
    ASSERT_TRUE(end.has_value()) << current->output();
    EXPECT_TRUE(WIFEXITED(*end) && WEXITSTATUS(*end) == 0) << current->output();
    if (next->waitForLine("The window is open")) {
      ++shown;
    } else {
      ADD_FAILURE() << "no window:\n" << next->output();
      next = std::make_unique<Program>(testsupport::murmelioBinary(), std::vector<std::string>{}, env);
      ASSERT_TRUE(next->waitForLine("The window is open")) << next->output();
    }
    current = std::move(next);
  }
  EXPECT_EQ(shown, kLaunches) << "launches that showed their window";
  current->signal(SIGTERM);
  auto end = current->waitForExit();
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(WIFEXITED(*end) && WEXITSTATUS(*end) == 0) << current->output();
}

// A plain launch (no files, no action) while the window is minimised brings it back, and the
// launch ends at once.
TEST(InstanceProgram, APlainLaunchBringsTheRunningWindowForward) {
  testsupport::TempDir dir;
  testsupport::AppWindow app(dir.path() / "home");
  ASSERT_TRUE(app.started()) << app.error();
  auto shown = [&app] {
    std::string out;
    return testsupport::runCommand({"xdotool", "search", "--onlyvisible", "--name", "^Murmelio$"}, app.environment(),
                                   &out) == 0 &&
           out.find(std::to_string(app.windowId())) != std::string::npos;
  };
  ASSERT_TRUE(testsupport::setWindowMapped(app.display(), app.windowId(), false));
  ASSERT_TRUE(testsupport::AppWindow::waitUntil([&] { return !shown(); })) << "minimised";
  auto environment = app.environment();
  environment.insert({{"MURMELIO_HOME", (dir.path() / "home").string()}, {"XDG_RUNTIME_DIR", ""}});
  auto status = testsupport::runCommand({testsupport::murmelioBinary()}, environment);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(testsupport::AppWindow::waitUntil(shown, 20)) << "the window is shown again\n" << app.program().output();
  app.program().signal(SIGTERM);
  EXPECT_TRUE(app.program().waitForExit().has_value());
}
