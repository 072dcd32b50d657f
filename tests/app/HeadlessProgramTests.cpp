// The murmelio program run headless as a separate process: start-up, folders, clean signal exits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace {

// A running murmelio whose stderr the test reads. Every wait has a real-time watchdog.
class Program {
 public:
  explicit Program(const std::string& home) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("MURMELIO_HOME=", 0) != 0) env.emplace_back(*e);
    env.push_back("MURMELIO_HOME=" + home);
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(MURMELIO_BINARY), const_cast<char*>("--headless"), nullptr};
    if (posix_spawn(&pid_, MURMELIO_BINARY, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }
  ~Program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  bool started() const { return pid_ > 0; }

  // Reads stderr until a line contains `text` (true) or the watchdog ends the wait (false).
  bool waitForLine(const std::string& text, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      if (text.size() && output_.find(text) != std::string::npos) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return output_.find(text) != std::string::npos;
      output_.append(buf, static_cast<size_t>(n));
    }
  }
  void signal(int sig) { kill(pid_, sig); }
  // The wait status once the process ended, or nullopt when the watchdog ran out.
  std::optional<int> waitForExit(double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        waitForLine("");  // collect what is left of the output
        return status;
      }
      usleep(10000);
    }
    return std::nullopt;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::optional<int> status_;
};

TEST(HeadlessProgram, MakesItsFoldersLogsWhereAndEndsCleanlyOnTerminationSignals) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string home = (dir.path() / "data home").string();
    Program program(home);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.waitForLine("data folder " + home + "\n")) << program.output();
    program.signal(c.signal);
    auto status = program.waitForExit();
    ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(program.output().find(std::string("ending on ") + c.name), std::string::npos) << program.output();
    for (const char* sub : {"Documents", "Library", "tmp", "group/Import"})
      EXPECT_TRUE(std::filesystem::is_directory(home + "/" + sub)) << sub;
  }
}

// A save killed midway leaves its temporary file; the next start removes those and nothing else.
TEST(HeadlessProgram, RemovesTheTemporaryFilesOfInterruptedSavesAtStart) {
  testsupport::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  const std::vector<std::string> stale = {"Library/Preferences/.settings.plist.tmp-a1B2c3",
                                          "Library/.read.plist.tmp-Zz9Yy8",
                                          "Documents/Talks/.Properties.plist.tmp-000000"};
  const std::vector<std::string> kept = {"Library/Preferences/settings.plist", "Documents/Talks/Properties.plist",
                                         "Documents/Talks/.notes.tmp-abc"};
  for (const auto& name : stale) testsupport::writeFile(home + "/" + name, "half a save");
  for (const auto& name : kept) testsupport::writeFile(home + "/" + name, "kept");
  Program program(home);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.waitForLine("data folder " + home + "\n")) << program.output();
  EXPECT_NE(program.output().find("Removed 3 temporary files"), std::string::npos) << program.output();
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(home + "/" + name)) << name;
  for (const auto& name : kept) EXPECT_EQ(testsupport::readFile(home + "/" + name), "kept") << name;
  program.signal(SIGTERM);
  EXPECT_TRUE(program.waitForExit().has_value());
}

TEST(HeadlessProgram, FailsWithAReasonWhenTheDataFolderCannotBeMade) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "occupied", "a file, not a folder");
  Program program((dir / "occupied" / "home").string());
  ASSERT_TRUE(program.started());
  auto status = program.waitForExit();
  ASSERT_TRUE(status.has_value()) << "watchdog: the program did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(program.output().find("Could not create the data folders"), std::string::npos) << program.output();
}

}  // namespace
