#pragma once
// A sound server slow to answer: a proxy on a Unix socket in front of a private PulseAudio server
// (PulseServer.h) that holds the server's first answer on every connection for `delay` seconds,
// as a server busy elsewhere or a device slow to resume (a suspended source, a USB microphone, a
// headset acquiring its transport) would; everything else passes at once. Bytes only: clients
// must not use shared memory (clientEnvironment() says so through a client.conf of its own), and
// the server must take anonymous clients (PulseServer's does).
//
// Threads: one thread accepts; each connection runs on a thread of its own. The destructor closes
// every socket and joins them.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class SlowPulseProxy {
 public:
  // Listens at `folder`/slow and forwards to the server socket `upstream` (a path, no "unix:").
  SlowPulseProxy(const std::filesystem::path& folder, const std::string& upstream, double delay)
      : path_((folder / "slow").string()), config_((folder / "client.conf").string()), upstream_(upstream),
        delay_(delay) {
    std::ofstream(config_) << "enable-shm = no\nenable-memfd = no\nautospawn = no\n";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = address(path_);
    ::unlink(path_.c_str());
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 16) != 0)
      return;
    if (pipe(quit_) != 0) return;
    ok_ = true;
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~SlowPulseProxy() {
    if (ok_) {
      (void)!write(quit_[1], "q", 1);
      acceptor_.join();
      std::lock_guard lock(mutex_);
      for (auto& t : connections_) t.join();
    }
    if (listener_ >= 0) close(listener_);
    if (ok_) {
      close(quit_[0]);
      close(quit_[1]);
    }
    ::unlink(path_.c_str());
  }
  SlowPulseProxy(const SlowPulseProxy&) = delete;
  SlowPulseProxy& operator=(const SlowPulseProxy&) = delete;

  bool ok() const { return ok_; }
  std::string address() const { return "unix:" + path_; }
  // What a client of the proxy needs besides PULSE_SERVER=address().
  std::map<std::string, std::string> clientEnvironment() const { return {{"PULSE_CLIENTCONFIG", config_}}; }
  // Connections accepted so far.
  int connections() const { return accepted_.load(); }

 private:
  static sockaddr_un address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    return addr;
  }

  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {quit_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++accepted_;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, client] { relay(client); });
    }
  }

  // Forwards both ways until either side closes; the server's first bytes wait `delay_` seconds
  // (counted from their arrival), and what follows them waits behind them.
  void relay(int client) {
    const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = address(upstream_);
    if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      if (server >= 0) close(server);
      close(client);
      return;
    }
    using Clock = std::chrono::steady_clock;
    std::string held;  // from the server, not yet passed on
    bool holding = true;
    Clock::time_point release{};
    char buffer[65536];
    for (;;) {
      int timeout = -1;
      if (holding && release != Clock::time_point{}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(release - Clock::now()).count();
        timeout = int(std::max<long long>(0, left));
      }
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {quit_[0], POLLIN, 0}};
      if (poll(fds, 3, timeout) < 0) continue;
      if (fds[2].revents) break;
      if (holding && release != Clock::time_point{} && Clock::now() >= release) {
        holding = false;
        if (!sendAll(client, held)) break;
        held.clear();
      }
      if (fds[0].revents) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0 || !sendAll(server, std::string(buffer, size_t(n)))) break;
      }
      if (fds[1].revents) {
        const ssize_t n = read(server, buffer, sizeof buffer);
        if (n <= 0) break;
        if (holding) {
          if (release == Clock::time_point{})
            release = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay_));
          held.append(buffer, size_t(n));
        } else if (!sendAll(client, std::string(buffer, size_t(n)))) {
          break;
        }
      }
    }
    close(server);
    close(client);
  }

  static bool sendAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }

  std::string path_, config_, upstream_;
  double delay_;
  int listener_ = -1;
  int quit_[2] = {-1, -1};
  bool ok_ = false;
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

}  // namespace testsupport
