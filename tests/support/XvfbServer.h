#pragma once
// A private X server (Xvfb) on a free display number, for the window program tests and the
// window benchmark. Header-only and free of the test framework so benchmarks can use it too.
//
// Xvfb chooses the display number itself (-displayfd) and reports it once it accepts clients, so
// parallel tests never collide and nothing waits on a guess.
//
// A server that does not report its display in time is ended at once, and every end is bounded:
// SIGTERM, SIGKILL after 1 s, 2 s of waiting at most in all. A hung Xvfb then costs its case the
// time it was given to start and no more, never a hang until the test runner's own timeout.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

extern char** environ;

namespace testsupport {

class XvfbServer {
 public:
  // Starts the server with one screen of `screen` ("WIDTHxHEIGHTxDEPTH"); display() is empty when
  // it could not start within `seconds` (the tests skip then, so the watchdog leaves room for a
  // heavily loaded machine), and the server is ended before the constructor returns.
  explicit XvfbServer(const std::string& screen = "1600x1000x24", double seconds = 60) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // dup2 leaves fd 3 open in the child
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devnull >= 0) posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                          // what a test sets on the root window outlives the client that set it
                          "-noreset", nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (devnull >= 0) close(devnull);
    close(fds[1]);
    if (pid_ > 0) readDisplayNumber(fds[0], seconds);
    close(fds[0]);
    if (display_.empty()) end();
  }
  ~XvfbServer() { end(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  void readDisplayNumber(int fd, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string number;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char c;
      if (read(fd, &c, 1) != 1) return;  // the server ended without a display
      if (c == '\n') break;
      number += c;
    }
    if (!number.empty()) display_ = ":" + number;
  }

  // SIGTERM, then SIGKILL after 1 s, waiting 2 s at most in all. A process that outlives even
  // SIGKILL (stuck in the kernel) is left unreaped rather than holding the test.
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!reaped(1000)) {
      kill(pid_, SIGKILL);
      reaped(1000);
    }
    pid_ = -1;
  }

  // Whether the server has ended and was reaped within `ms`; waits on a pidfd (no polling loop).
  bool reaped(int ms) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) return waitpid(pid_, nullptr, WNOHANG) == pid_;  // ended and reaped already, or a kernel without pidfds
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool ended = false;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{pidfd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) > 0) {
        ended = true;
        break;
      }
      if (left.count() <= 0) break;  // otherwise a signal interrupted the wait
    }
    close(pidfd);
    return ended && waitpid(pid_, nullptr, 0) == pid_;
  }

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace testsupport
