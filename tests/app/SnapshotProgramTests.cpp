// murmelio --snapshot run as a separate process: it needs no display, writes a PNG of the asked
// size and refuses malformed options.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/Program.h"
#include "tests/support/TestSupport.h"

// The child's environment is built from this process's own, read through environ.
extern char** environ;

namespace {

// Runs murmelio with `args` (no display in its environment) and answers its exit status, or -1
// when it did not end within the watchdog.
int runMurmelio(const std::vector<std::string>& args, const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    // rfind(prefix, 0) answers 0 only when s starts with prefix, so a nonzero result keeps the
    // entry; this drops any display variables and any inherited MURMELIO_HOME before the test's
    // own home is added.
    if (s.rfind("MURMELIO_HOME=", 0) && s.rfind("DISPLAY=", 0) && s.rfind("WAYLAND_DISPLAY=", 0)) env.push_back(s);
  }
  env.push_back("MURMELIO_HOME=" + home);
  std::vector<char*> envp;
  // The char pointers point into env's strings, so env must stay alive and unchanged until
  // posix_spawn returns.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore{testsupport::murmelioBinary()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // The binary path is passed both as the file to run and as argv[0].
  if (posix_spawn(&pid, testsupport::murmelioBinary(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  // Polls with WNOHANG every 20 ms; after 30 s the child is killed and then reaped with a blocking
  // waitpid, so no zombie stays behind.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // An end by a signal, including the watchdog's SIGKILL, counts as -1 rather than an exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Width and height from a PNG's header chunk; zeros when it is not a PNG.
std::pair<uint32_t, uint32_t> pngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), 24);
  // A file shorter than 24 bytes fails the read; only signature bytes 1 to 3 are compared.
  if (!in || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
  // Reads four bytes as a big-endian value; for example, bytes 00 00 09 38 give 2360.
  auto be = [&](int at) { return uint32_t(h[at]) << 24 | uint32_t(h[at + 1]) << 16 | uint32_t(h[at + 2]) << 8 | h[at + 3]; };
  // The header chunk's width sits at offset 16 and its height at 20.
  return {be(16), be(20)};
}

TEST(SnapshotProgram, WritesThePictureAtTwiceTheSizeInPointsWithoutADisplay) {
  testsupport::TempDir dir;
  // The expected sizes are twice the points; for example, --size 500x300 gives 1000x600.
  struct Case { std::vector<std::string> options; uint32_t w, h; } cases[] = {
      {{}, 2360, 1640},
      {{"--phone"}, 780, 1688},
      {{"--size", "500x300", "--after", "0.1"}, 1000, 600},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string path = (dir.path() / ("shot" + std::to_string(i++) + ".png")).string();
    auto args = c.options;
    // --snapshot and its path go before the case's own options.
    args.insert(args.begin(), {"--snapshot", path});
    EXPECT_EQ(runMurmelio(args, (dir.path() / "home").string()), 0) << path;
    auto [w, h] = pngSize(path);
    EXPECT_EQ(w, c.w) << path;
    EXPECT_EQ(h, c.h) << path;
  }
}

TEST(SnapshotProgram, RefusesMalformedOptionsWithoutWritingAnything) {
  testsupport::TempDir dir;
  std::string path = (dir.path() / "shot.png").string();
  const std::vector<std::string> bad[] = {
      {"--snapshot"}, {"--snapshot", path, "--size", "wide"}, {"--snapshot", path, "--size", "0x10"},
      {"--snapshot", path, "--after", "-1"}, {"--snapshot", path, "--after", "soon"}};
  for (const auto& args : bad) {
    // Each malformed set must exit with 2 and leave no file; args.back() names the failing case.
    EXPECT_EQ(runMurmelio(args, (dir.path() / "home").string()), 2) << args.back();
    EXPECT_FALSE(std::filesystem::exists(path)) << args.back();
  }
  // A path in folders that do not exist must exit with 1, which keeps it apart from the
  // malformed-option status 2.
  EXPECT_EQ(runMurmelio({"--snapshot", (dir.path() / "no" / "such" / "x.png").string()}, (dir.path() / "home").string()), 1)
      << "an unwritable path fails";
}

}  // namespace
