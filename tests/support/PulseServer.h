#pragma once
// A private PulseAudio server for the length of a test: its own runtime folder, a null sink
// "silent" (the default output), a sine source "sine" (the default input) and any extra modules.
// running() is false where no server could start (tests skip then). Clients reach it through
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
      : socket_((folder / "native").string()) {
    // Everything the child needs is made before the fork: it only sets its environment and execs.
    const std::string protocol = "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1";
    const std::string pulseRuntime = (folder / "pulse").string();
    std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                                  "--log-level=error", "-L", protocol, "-L", "module-null-sink sink_name=silent",
                                  "-L", "module-sine-source source_name=sine frequency=440"};
    for (const auto& m : modules) {
      args.push_back("-L");
      args.push_back(m);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setenv("HOME", folder.c_str(), 1);
      setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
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
  ~PulseServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool running() const { return running_; }
  std::string address() const { return "unix:" + socket_; }
  pid_t pid() const { return pid_; }  // the server's process

 private:
  std::string socket_;
  pid_t pid_ = -1;
  bool running_ = false;
};

}  // namespace testsupport
