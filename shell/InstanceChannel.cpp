#include "shell/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;

namespace {
const char* const kActions[] = {"record", "pause-record", "stop-record", "pause-play"};

bool fillAddress(sockaddr_un& address, const std::string& path) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

int connectTo(const std::string& path) {
  sockaddr_un address;
  if (!fillAddress(address, path)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer closes its side or `limit` bytes arrived.
std::string readAll(int fd, size_t limit) {
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}
}  // namespace

InstanceChannel::~InstanceChannel() {
  stop();
  if (lock_ >= 0) close(lock_);
}

std::string InstanceChannel::socketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/murmelio.socket";
  return MurmelioPaths::homeDirectory() + "/run/murmelio.socket";
}

std::optional<InstanceRequest> InstanceChannel::parse(std::vector<std::string>& arguments, std::string& error) {
  InstanceRequest request;
  std::vector<std::string> rest;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--action") {
      if (i + 1 >= arguments.size()) {
        error = "--action needs record, pause-record, stop-record or pause-play";
        return std::nullopt;
      }
      const std::string& type = arguments[++i];
      bool known = false;
      for (const char* k : kActions) known = known || type == k;
      if (!known) {
        error = "unknown action '" + type + "' (record, pause-record, stop-record or pause-play)";
        return std::nullopt;
      }
      request.action = type;
    } else if (!a.empty() && a[0] != '-') {
      std::error_code ec;
      auto path = fs::absolute(a, ec);
      request.files.push_back(ec ? a : path.lexically_normal().string());
    } else {
      rest.push_back(a);
    }
  }
  arguments = std::move(rest);
  return request;
}

bool InstanceChannel::send(const InstanceRequest& request) {
  int fd = connectTo(socketPath());
  if (fd < 0) return false;
  // A listener that is wedged, or that took the request and never answers, does not hold this
  // launch for ever.
  timeval timeout{kAnswerSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // Each item ends with a NUL byte, the one byte no file name holds.
  std::string text;
  if (request.empty()) text += std::string("show") + '\0';
  for (const auto& file : request.files) text += "open " + file + '\0';
  if (request.action) text += "action " + *request.action + '\0';
  if (request.import) text += std::string("import") + '\0';
  bool ok = writeAll(fd, text) && shutdown(fd, SHUT_WR) == 0 && readAll(fd, 16).rfind("ok", 0) == 0;
  close(fd);
  return ok;
}

namespace {
void makeSocketFolder(const std::string& path) {
  if (std::getenv("XDG_RUNTIME_DIR") && *std::getenv("XDG_RUNTIME_DIR")) return;
  const fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  chmod(folder.c_str(), 0700);
}
}  // namespace

bool InstanceChannel::claim() {
  if (claimed_) return true;
  const std::string path = socketPath();
  makeSocketFolder(path);
  if (lock_ < 0) {
    const std::string lockPath = (fs::path(path).parent_path() / "murmelio.lock").string();
    lock_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ < 0) {
      NSLog("Could not open the instance lock %@: %@", lockPath, std::string(strerror(errno)));
      return claimed_ = true;
    }
  }
  // Released by the kernel when the process ends, however it ends; close-on-exec keeps it from
  // the programs this one starts.
  while (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return false;
  }
  return claimed_ = true;
}

bool InstanceChannel::listen(Handler handler) {
  if (!claim()) return false;
  const std::string path = socketPath();
  sockaddr_un address;
  if (!fillAddress(address, path)) {
    NSLog("The instance socket path is too long: %@", path);
    return false;
  }
  // A listener answers: another instance runs. A socket file nobody answers is stale.
  if (int other = connectTo(path); other >= 0) {
    close(other);
    return false;
  }
  unlink(path.c_str());
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket is made private before anyone can connect: bind under a umask that leaves 0600.
  mode_t old = umask(0177);
  bool bound = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(old);
  if (!bound || ::listen(fd_, 8) != 0) {
    NSLog("Could not listen on %@: %@", path, std::string(strerror(errno)));
    stop();
    return false;
  }
  wake_ = eventfd(0, EFD_CLOEXEC);
  handler_ = std::move(handler);
  // The thread starts with every signal blocked: they belong to the application's own watcher.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  thread_ = std::thread([this] { serve(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return true;
}

void InstanceChannel::serve() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    timeval timeout{5, 0};  // a peer that never finishes its request does not hold the listener
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::istringstream items(readAll(client, 1 << 20));
    InstanceRequest request;
    for (std::string line; std::getline(items, line, '\0');) {
      if (line.rfind("open ", 0) == 0)
        request.files.push_back(line.substr(5));
      else if (line.rfind("action ", 0) == 0)
        request.action = line.substr(7);
      else if (line == "import")
        request.import = true;
      else if (line == "show")
        request.show = true;
    }
    // Asked after the request was read: a request sent after this process was told to end is
    // refused, and its sender starts an instance of its own.
    if (ProcessEnd::ending()) {
      close(client);
      continue;
    }
    if (!request.empty() && handler_) {
      Handler handler = handler_;
      RunLoop::main().async([handler, request] { handler(request); });
    }
    writeAll(client, "ok\n");
    close(client);
  }
}

void InstanceChannel::stop() {
  if (wake_ >= 0) {
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) {
    close(fd_);
    unlink(socketPath().c_str());
  }
  if (wake_ >= 0) close(wake_);
  fd_ = wake_ = -1;
}
