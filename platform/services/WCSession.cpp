/*
 * Serves the link to one companion program at a time. activateSession binds the per-user socket
 * and starts a thread running serve, which polls either the listener (no companion) or the
 * connected companion, plus a wake pipe that invalidate writes to for shutdown. Each frame read
 * goes to handle: messages wanting a reply reach the delegate with a handler that writes the
 * reply, incoming files are saved to a fresh temporary file and answered with "fileResult", and
 * "fileResult" frames settle the entries transferFile recorded. writeMutex_ keeps frames written
 * from different threads from interleaving; mutex_ guards the delegate, the id counter and the
 * pending transfers.
 */
#include "platform/services/WCSession.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/PropertyList.h"

namespace {

// readFrame refuses a header claiming more than 512 MiB before allocating, so a corrupt length
// cannot make it reserve up to 4 GiB.
constexpr uint32_t kMaxFrame = 512u * 1024 * 1024;

// Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the process.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A zero read (peer closed) before `size` bytes have arrived counts as failure, so a frame cut
// short is never parsed.
bool readAll(int fd, char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Never destroyed, so the destructor of its std::thread, which calls std::terminate while the
// thread is still joinable, never runs at exit.
WCSession& WCSession::defaultSession() {
  static WCSession* session = new WCSession();
  return *session;
}

// An empty XDG_RUNTIME_DIR is treated like an unset one.
std::string WCSession::socketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/murmelio-watch.sock";
  return NSTemporaryDirectory() + "/watch.sock";
}

void WCSession::setDelegate(const std::shared_ptr<WCSessionDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

std::shared_ptr<WCSessionDelegate> WCSession::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

// The length goes first, big-endian: a 300-byte plist gets the header bytes 00 00 01 2C.
bool WCSession::writeFrame(int fd, const PlistDictionary& frame) {
  std::string bytes;
  if (!PropertyList::serialize(PlistValue(frame), PropertyList::Format::Binary, bytes)) return false;
  uint32_t size = static_cast<uint32_t>(bytes.size());
  char header[4] = {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
                    static_cast<char>(size)};
  return writeAll(fd, header, 4) && writeAll(fd, bytes.data(), bytes.size());
}

std::optional<PlistDictionary> WCSession::readFrame(int fd) {
  unsigned char header[4];
  if (!readAll(fd, reinterpret_cast<char*>(header), 4)) return std::nullopt;
  // Unsigned bytes, so values of 0x80 and above do not sign-extend; 00 00 01 2C gives 300.
  uint32_t size = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) | header[3];
  if (size > kMaxFrame) return std::nullopt;
  std::string bytes(size, '\0');
  if (!readAll(fd, bytes.data(), size)) return std::nullopt;
  PlistValue value = PropertyList::parse(bytes);
  // A root that is not a dictionary is treated like a read error.
  if (const auto* dict = value.dictionaryValue()) return *dict;
  return std::nullopt;
}

// A second call while listening returns true and changes nothing.
bool WCSession::activateSession() {
  if (listener_ >= 0) return true;
  const std::string path = socketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL, hence >=.
  if (path.size() >= sizeof address.sun_path) {
    NSLog("The watch socket path %@ is too long", path);
    return false;
  }
  std::strcpy(address.sun_path, path.c_str());
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // With umask 0177 the socket file bind creates is owner read/write only from its creation; the
  // mask is process-wide, so it is restored at once.
  mode_t old = ::umask(0177);
  bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(old);
  // listener_ is set only once every step has succeeded, so listener_ >= 0 means fully active.
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    NSLog("The watch socket %@ cannot be opened: %@", path, std::string(std::strerror(errno)));
    if (fd >= 0) ::close(fd);
    return false;
  }
  listener_ = fd;
  thread_ = std::thread([this] { serve(); });
  return true;
}

// Wakes and joins the thread before closing the descriptors, so serve never polls one already
// closed.
void WCSession::invalidate() {
  if (listener_ < 0) return;
  char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  listener_ = -1;
  wake_[0] = wake_[1] = -1;
  ::unlink(socketPath().c_str());
}

void WCSession::serve() {
  while (true) {
    // Slot 0 watches the listener while no companion is connected and the companion's socket
    // otherwise; further connections wait in the backlog meanwhile.
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int c = companion_.load();
    if (c >= 0) fds[0].fd = c;
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe wins over pending data, so invalidate stops the loop even while the companion
    // is sending.
    if (fds[1].revents) break;
    if (!fds[0].revents) continue;
    if (c < 0) {
      int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) companion_ = accepted;
      continue;
    }
    auto frame = readFrame(c);
    if (!frame) {
      // Clearing companion_ sends the next poll back to the listener, ready for a new companion.
      companion_ = -1;
      ::close(c);
      continue;
    }
    handle(*frame);
  }
  int c = companion_.exchange(-1);
  if (c >= 0) ::close(c);
}

void WCSession::handle(const PlistDictionary& frame) {
  auto get = [&](const char* key) -> const PlistValue* {
    auto it = frame.find(key);
    return it == frame.end() ? nullptr : &it->second;
  };
  const PlistValue* type = get("type");
  std::string kind = type ? type->stringValue().value_or("") : "";
  // A missing field gives kind "" or id 0; frames of any other kind get no answer.
  int64_t id = get("id") ? get("id")->integerValue().value_or(0) : 0;
  auto delegate = this->delegate();
  // Captured so the reply goes to the companion that asked.
  const int fd = companion_.load();
  if (kind == "message") {
    const PlistValue* body = get("body");
    PlistDictionary message = body && body->dictionaryValue() ? *body->dictionaryValue() : PlistDictionary{};
    bool wantsReply = get("wantsReply") && get("wantsReply")->boolValue().value_or(false);
    if (!delegate || !wantsReply) return;  // only requests with a reply handler are acted on
    delegate->didReceiveMessage(message, [this, fd, id](const PlistDictionary& reply) {
      std::lock_guard lock(writeMutex_);
      writeFrame(fd, PlistDictionary{{"type", "reply"}, {"id", id}, {"body", reply}});
    });
  } else if (kind == "file") {
    const PlistValue* data = get("data");
    const PlistData* bytes = data ? data->dataValue() : nullptr;
    std::string name = get("name") ? get("name")->stringValue().value_or("") : "";
    std::optional<std::string> error;
    if (!bytes) {
      error = "no data";
    } else {
      // A private temporary copy under a fresh name; the sender's name is only handed on.
      std::string dir = NSTemporaryDirectory() + "/watch-incoming";
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      // A UUID names the file, so the sender's name never becomes part of a path.
      std::string path = dir + "/" + NSUUID::UUID().UUIDString();
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      out.close();
      // Checked after close, so a failed final flush is also reported.
      if (!out) {
        error = "cannot write the received file";
      } else if (delegate) {
        delegate->didReceiveFile(path, name);
      }
      // Removes the copy when the delegate left it; when it was moved, the error lands in ec and
      // is ignored.
      std::filesystem::remove(path, ec);
    }
    PlistDictionary result{{"type", "fileResult"}, {"id", id}};
    if (error) result["error"] = *error;
    std::lock_guard lock(writeMutex_);
    writeFrame(fd, result);
  } else if (kind == "fileResult") {
    std::string path;
    {
      std::lock_guard lock(mutex_);
      auto it = pendingTransfers_.find(id);
      if (it == pendingTransfers_.end()) return;
      path = it->second;
      pendingTransfers_.erase(it);
    }
    std::optional<std::string> error;
    // An error field that is not a string still counts as failure, as "transfer failed".
    if (get("error")) error = get("error")->stringValue().value_or("transfer failed");
    if (delegate) delegate->didFinishFileTransfer(path, error);
  }
}

bool WCSession::transferFile(const std::string& path) {
  int fd = companion_.load();
  if (fd < 0) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  PlistData data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int64_t id;
  {
    std::lock_guard lock(mutex_);
    // Ids start at 1, so the id 0 that a frame without one gets never matches a pending transfer.
    id = nextId_++;
    pendingTransfers_[id] = path;
  }
  std::string name = std::filesystem::path(path).filename().string();
  std::lock_guard lock(writeMutex_);
  return writeFrame(fd, PlistDictionary{{"type", "file"}, {"id", id}, {"name", name}, {"data", data}});
}
