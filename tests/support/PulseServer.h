#pragma once
// A private PulseAudio server for the length of a test: its own runtime folder, a null sink
// "silent" (the default output), a sine source "sine" (the default input) and any extra modules.
// running() is false where no server could start (tests skip then); restart() ends it as a crash
// would and starts another at the same address. Clients reach it through
// PULSE_SERVER=address(), normally in a forked child so the test process keeps its virtual devices.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

inline bool socketAnswers(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

class PulseServer {
 public:
  // `modules` are extra "-L" arguments, e.g. "module-null-sink sink_name=second".
  explicit PulseServer(const fs::path& folder, std::vector<std::string> modules = {})
      : socket_((folder / "native").string()), folder_(folder) {
    const std::string protocol = "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
    args_ = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
             "--log-level=error", "-L", protocol, "-L", "module-null-sink sink_name=silent",
             "-L", "module-sine-source source_name=sine frequency=440"};
    for (const auto& m : modules) {
      args_.push_back("-L");
      args_.push_back(m);
    }
    launch();
  }
  ~PulseServer() { end(SIGTERM); }
  // Ends the server with `sig` (SIGKILL: as a crash, leaving its socket file behind) and starts a
  // new one at the same address, with the same modules; running() tells whether it came up.
  void restart(int sig = SIGKILL) {
    end(sig);
    launch();
  }
  bool running() const { return running_; }
  std::string address() const { return "unix:" + socket_; }
  pid_t pid() const { return pid_; }  // the server's process

 private:
  void launch() {
    running_ = false;
    // Everything the child needs is made before the fork: it only sets its environment and execs.
    const std::string pulseRuntime = (folder_ / "pulse").string();
    std::vector<char*> argv;
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setenv("HOME", folder_.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
      setenv("PULSE_RUNTIME_PATH", pulseRuntime.c_str(), 1);
      execvp("pulseaudio", argv.data());
      _exit(127);
    }
    // The server is up once its socket answers (a few hundred milliseconds; 5 s at most).
    for (int i = 0; i < 250 && pid_ > 0; ++i) {
      if (socketAnswers(socket_)) {
        running_ = true;
        break;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void end(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    kill(pid_, SIGCONT);  // a server a test stopped (SIGSTOP) takes the signal too
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    running_ = false;
  }

  std::string socket_;
  fs::path folder_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace testsupport
