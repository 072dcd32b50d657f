// The window tests' X server harness against a hung Xvfb: a stand-in named Xvfb, found first on
// PATH, that ignores SIGTERM and either never reports a display or reports one and then does not
// end. The harness must end it by itself and reap it, so that the case goes on at once to its own
// message instead of hanging until the test runner kills it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <ostream>
#include <memory>
#include <string>

#include "tests/support/TestSupport.h"
#include "tests/support/XvfbServer.h"

namespace fs = std::filesystem;

namespace {

// Puts `folder` first on PATH while it lives.
class StandInFirstOnPath {
 public:
  explicit StandInFirstOnPath(const fs::path& folder) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", (folder.string() + ":" + old_).c_str(), 1);
  }
  ~StandInFirstOnPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// The stand-in's process id, written by it as it starts; -1 when it never started.
pid_t standInPid(const fs::path& file) {
  // It writes the number before anything else; a moment for the write to land.
  for (int i = 0; i < 100 && !fs::exists(file); ++i) usleep(20'000);
  const std::string text = fs::exists(file) ? testsupport::readFile(file) : "";
  return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

// Whether the process is still there (a zombie not yet reaped counts: nobody waited for it).
bool processRemains(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

struct HungXvfb {
  const char* name;
  bool reportsDisplay;
};

void PrintTo(const HungXvfb& xvfb, std::ostream* out) { *out << xvfb.name; }

class XvfbHarness : public testing::TestWithParam<HungXvfb> {};

TEST_P(XvfbHarness, EndsAnXvfbThatIgnoresSigtermByItself) {
  testsupport::TempDir dir;
  const fs::path pidFile = dir.path() / "pid";
  // SIGTERM ignored survives the exec, so the stand-in stays the one process the harness started.
  testsupport::writeFile(dir.path() / "Xvfb", std::string("#!/bin/sh\necho $$ > '") + pidFile.string() + "'\n" +
                                                  (GetParam().reportsDisplay ? "echo 99 >&3\n" : "") +
                                                  "trap '' TERM\nexec sleep 600\n");
  ::chmod((dir.path() / "Xvfb").c_str(), 0755);
  StandInFirstOnPath path(dir.path());

  // Five seconds to start: time enough for the stand-in to write its number.
  auto server = std::make_unique<testsupport::XvfbServer>("640x480x24", 5);
  const pid_t pid = standInPid(pidFile);
  ASSERT_GT(pid, 0) << "the stand-in did not start";
  if (!GetParam().reportsDisplay) {
    EXPECT_TRUE(server->display().empty());
    const bool leftRunning = processRemains(pid);
    if (leftRunning) kill(pid, SIGKILL);  // so that the harness's end can reap it
    EXPECT_FALSE(leftRunning) << "an Xvfb that reported no display is left running after the wait";
    server.reset();
    return;
  }
  ASSERT_EQ(server->display(), ":99");
  // Watchdog: the harness's end takes 2 s at most; one that still waits after 30 s never ends.
  auto ending = std::async(std::launch::async, [&server] { server.reset(); });
  const bool ended = ending.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) kill(pid, SIGKILL);
  ending.wait();
  EXPECT_TRUE(ended) << "the harness still waits for an Xvfb that ignores SIGTERM";
  EXPECT_FALSE(processRemains(pid)) << "the harness did not end and reap the Xvfb";
}

INSTANTIATE_TEST_SUITE_P(Hung, XvfbHarness,
                         testing::Values(HungXvfb{"NeverReportsADisplay", false}, HungXvfb{"ReportsThenHangs", true}),
                         [](const testing::TestParamInfo<HungXvfb>& info) { return info.param.name; });

}  // namespace
