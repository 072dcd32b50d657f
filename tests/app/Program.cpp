/*
 * Spawns project programs and commands as child processes with an edited copy of the test's
 * environment, reading their stderr (Program) or stdout (runCommand) through a close-on-exec pipe.
 * Program keeps the pid, the pipe's read end and all output read so far; each wait polls that pipe
 * against a steady-clock deadline, so a hung child ends the wait, not the test. waitForExit reaps
 * the child and records its status, after which the destructor no longer kills it.
 */
#include "tests/app/Program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace testsupport {
namespace {

// Keeps each inherited entry whose name is not in `changes`, then appends the changed ones; an
// empty value is left out, so {"DISPLAY", ""} removes DISPLAY.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!changes.count(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

// The pointers alias `strings`, which must outlive them and stay unresized until the spawn that
// uses them; the trailing nullptr ends the array as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

double secondsLeft(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
}

// Appends what `fd` has to `into` until it closes or `deadline`; false at the deadline.
bool readUntilClosed(int fd, std::string& into, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    double left = secondsLeft(deadline);
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // The added 1 ms keeps a remainder such as 0.0004 s from becoming a zero-timeout poll; a
    // timeout or interrupted poll loops back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    // End of file (every write end closed) and a read error both count as closed.
    if (n <= 0) return true;
    into.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

Program::Program(const std::string& path, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment) {
  int fds[2];
  // Without a pipe, pid_ stays -1 and started() reports false.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only the child's stderr goes to the pipe; close-on-exec drops the original pipe descriptors in
  // the child, leaving this duplicate as its only write end.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  auto env = environmentWith(environment);
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto envp = pointers(env);
  auto argp = pointers(argv);
  if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets reads see end of file once the child and its descendants
  // close theirs.
  close(fds[1]);
  out_ = fds[0];
}

Program::~Program() {
  // A reaped child (status_ set) is not killed, since its pid may already belong to another
  // process.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
}

bool Program::waitForCount(const std::string& text, size_t count, double seconds) {
  auto occurrences = [&] {
    size_t n = 0;
    // Empty text counts nothing, so waitForLine("") never succeeds and only drains output until
    // the pipe closes or the deadline passes.
    if (text.empty()) return n;
    // Counts non-overlapping occurrences: "aa" in "aaa" counts once.
    for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + text.size())) ++n;
    return n;
  };
  auto deadline = deadlineAfter(seconds);
  for (;;) {
    if (occurrences() >= count && !text.empty()) return true;
    double left = secondsLeft(deadline);
    if (left <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char buf[512];
    ssize_t n = read(out_, buf, sizeof buf);
    // After end of file no more output can arrive, so this final count decides.
    if (n <= 0) return !text.empty() && occurrences() >= count;
    output_.append(buf, static_cast<size_t>(n));
  }
}

void Program::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

std::optional<int> Program::waitForExit(double seconds) {
  auto deadline = deadlineAfter(seconds);
  while (secondsLeft(deadline) > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      // Waiting for "" for 1 s reads what remains until the pipe closes or that second passes.
      waitForLine("", 1);  // collect what is left of the output
      return status;
    }
    usleep(10000);
  }
  waitForLine("", 1);  // what it said so far, for the failure message
  return std::nullopt;
}

std::optional<int> runCommand(const std::vector<std::string>& command,
                              const std::map<std::string, std::string>& environment, std::string* out,
                              double seconds) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  auto env = environmentWith(environment);
  std::vector<std::string> argv = command;
  auto envp = pointers(env);
  auto argp = pointers(argv);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0], so `command` must be non-empty.
  int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  auto deadline = deadlineAfter(seconds);
  std::string output;
  bool closed = readUntilClosed(fds[0], output, deadline);
  close(fds[0]);
  // Output is handed over even when the deadline kills the command.
  if (out) *out = output;
  if (!closed) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A command ended by a signal yields nullopt, the same as one that could not start.
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

const char* murmelioBinary() { return MURMELIO_BINARY; }
const char* importBinary() { return MURMELIO_IMPORT_BINARY; }
const char* lsanSuppressions() { return MURMELIO_LSAN_SUPPRESSIONS; }
const char* readmePath() { return MURMELIO_README; }

}  // namespace testsupport
