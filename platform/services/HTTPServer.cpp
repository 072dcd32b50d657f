#include "platform/services/HTTPServer.h"

#include <chrono>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>

#include "platform/foundation/NSLog.h"

HTTPResponse HTTPResponse::data(std::string contentType, std::vector<uint8_t> body) {
  HTTPResponse r;
  r.status = 200;
  r.contentType = std::move(contentType);
  r.body = std::move(body);
  return r;
}

HTTPResponse HTTPResponse::file(std::string path, std::string contentType) {
  HTTPResponse r;
  r.status = 200;
  r.contentType = std::move(contentType);
  r.filePath = std::move(path);
  return r;
}


namespace {

// The open file of one file response, closed when the last copy of the provider goes.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether a Range header asks only for bytes past the end of a body of `size` bytes (the library
// would answer such a request with 206 and slices that do not exist).
bool unsatisfiable(const httplib::Request& req, size_t size) {
  if (req.ranges.empty()) return false;
  for (const auto& [first, last] : req.ranges) {
    if (first < 0 && last > 0 && size > 0) return false;                       // suffix of `last` bytes
    if (first >= 0 && static_cast<size_t>(first) < size && (last < 0 || last >= first)) return false;
  }
  return true;
}

void refuseRange(httplib::Response& res, size_t size) {
  res.status = 416;
  res.set_header("Content-Range", "bytes */" + std::to_string(size));
}

void fill(const httplib::Request& req, const HTTPResponse& answer, httplib::Response& res) {
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  if (answer.filePath) {
    auto file = std::make_shared<OpenFile>();
    file->fd = ::open(answer.filePath->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (file->fd < 0 || ::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      res.status = 404;
      res.headers.clear();
      return;
    }
    if (answer.status == 200 && unsatisfiable(req, static_cast<size_t>(st.st_size))) {
      refuseRange(res, static_cast<size_t>(st.st_size));
      return;
    }
    // A 200 is left for the library to choose, so that a range request gets its 206 or 416.
    if (answer.status != 200) res.status = answer.status;
    res.set_content_provider(
        static_cast<size_t>(st.st_size), answer.contentType,
        [file](size_t offset, size_t length, httplib::DataSink& sink) {
          char buffer[64 * 1024];
          while (length > 0) {
            size_t want = length < sizeof buffer ? length : sizeof buffer;
            ssize_t got = ::pread(file->fd, buffer, want, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;  // the file shrank or cannot be read: drop the connection
            if (!sink.write(buffer, static_cast<size_t>(got))) return false;
            offset += static_cast<size_t>(got);
            length -= static_cast<size_t>(got);
          }
          return true;
        });
    return;
  }
  if (answer.status == 200 && unsatisfiable(req, answer.body.size())) {
    refuseRange(res, answer.body.size());
    return;
  }
  if (answer.status != 200) res.status = answer.status;
  if (answer.status == 200 || !answer.body.empty())
    res.set_content(reinterpret_cast<const char*>(answer.body.data()), answer.body.size(),
                    answer.contentType.empty() ? "application/octet-stream" : answer.contentType.c_str());
}


using Clock = std::chrono::steady_clock;

// The limits that keep one client from stalling the server for others.
constexpr auto kIdleTime = std::chrono::seconds(10);    // for a request to begin on an open connection
constexpr auto kHeaderTime = std::chrono::seconds(10);  // for its request line and headers to arrive
constexpr auto kWriteStall = std::chrono::seconds(10);  // for a stalled reader to take more bytes
constexpr size_t kRequestsPerConnection = 100;
constexpr int kConnectionsPerClient = 16;  // browsers open six per host
constexpr size_t kWorkers = 64;

int millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60000 ? 60000 : static_cast<int>(left);
}

// Polls `sock` for `events` until `deadline`; true when it is ready (or has an error to report).
bool waitFor(int sock, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{sock, events, 0};
    int ready = ::poll(&p, 1, millisecondsUntil(deadline));
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && Clock::now() < deadline) continue;  // the wait is cut into minutes
    return false;
  }
}

std::string addressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  else if (address.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
  return text;
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

// One client connection as the library's request parser reads and writes it: non-blocking I/O
// with every read bounded by the current deadline and every write by the stall limit.
class ConnectionStream final : public httplib::Stream {
 public:
  explicit ConnectionStream(int sock) : sock_(sock) {}

  void setReadDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  // Waits for the next request's first byte until the read deadline.
  bool waitForRequest() {
    waiting_ = true;
    return begin_ < end_ || waitFor(sock_, POLLIN, deadline_);
  }
  // Whether the connection waits for a request or its head (no answer is being written): what a
  // client with too many connections loses first.
  bool isWaiting() const { return waiting_; }

  bool is_readable() const override { return begin_ < end_ || waitFor(sock_, POLLIN, deadline_); }
  bool is_writable() const override { return waitFor(sock_, POLLOUT, Clock::now() + kWriteStall); }
  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      begin_ = end_ = 0;
      for (;;) {
        ssize_t got = ::recv(sock_, buffer_, sizeof buffer_, 0);
        if (got >= 0) {
          end_ = static_cast<size_t>(got);
          break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!waitFor(sock_, POLLIN, deadline_)) {
          timedOut_ = true;
          return -1;
        }
      }
      if (end_ == 0) return 0;  // the client closed its side
    }
    size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    waiting_ = false;
    for (;;) {
      ssize_t sent = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0) return sent;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !is_writable()) return -1;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    ip = addressText(address);
    port = portOf(address);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    ip = addressText(address);
    port = portOf(address);
  }
  socket_t socket() const override { return sock_; }
  // Whether a read ran past its deadline: the connection is not kept for another request.
  bool timedOut() const { return timedOut_; }

 private:
  int sock_;
  bool timedOut_ = false;
  std::atomic<bool> waiting_{true};
  Clock::time_point deadline_ = Clock::now();
  char buffer_[4096];
  size_t begin_ = 0, end_ = 0;
};

// The library's server with its connection handling replaced: each connection waits at most
// kIdleTime for a request and kHeaderTime for its head; a client that opens more than
// kConnectionsPerClient connections loses its oldest one that is waiting for a request (or is
// refused with 503 when all of them are being answered); closeAll() ends every open connection at
// once.
//
// Threads: the accept loop runs on the server's thread; connections on the worker pool;
// closeAll() on the thread that stops the server.
class GuardedServer final : public httplib::Server {
 public:
  GuardedServer() {
    new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  }

  // The library listens with a backlog of five: a burst of connections would have the next ones
  // wait for the client's SYN retries (seconds). Called once bound, before the accept loop runs.
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  // Refuses new connections and shuts every open one down (their workers then finish at once).
  void closeAll() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (const auto& [sock, connection] : open_) ::shutdown(sock, SHUT_RDWR);
  }

 private:
  struct Connection {
    std::string client;
    uint64_t order = 0;  // admission order: lower is older
    const ConnectionStream* stream = nullptr;
  };

  bool process_and_close_socket(socket_t sock) override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const std::string client =
        ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0 ? addressText(address) : "";
    ConnectionStream stream(sock);
    bool ok = false;
    if (admit(sock, client, stream)) {
      ok = serve(sock, stream);
      std::lock_guard lock(mutex_);
      open_.erase(sock);
      evicted_.erase(sock);
      if (--perClient_[client] == 0) perClient_.erase(client);
    } else {
      static const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  bool admit(int sock, const std::string& client, const ConnectionStream& stream) {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    int& count = perClient_[client];
    if (count >= kConnectionsPerClient) {
      // The client's oldest waiting connection makes room (its worker ends it and counts it off).
      int oldest = -1;
      uint64_t oldestOrder = UINT64_MAX;
      for (const auto& [other, connection] : open_)
        if (connection.client == client && connection.stream->isWaiting() && connection.order < oldestOrder &&
            !evicted_.count(other)) {
          oldest = other;
          oldestOrder = connection.order;
        }
      if (oldest < 0) {
        if (count == 0) perClient_.erase(client);
        return false;
      }
      evicted_.insert(oldest);
      ::shutdown(oldest, SHUT_RDWR);
    }
    ++count;
    open_[sock] = Connection{client, nextOrder_++, &stream};
    evicted_.erase(sock);  // a descriptor number used again
    return true;
  }

  bool serve(int sock, ConnectionStream& stream) {
    int flags = ::fcntl(sock, F_GETFL);
    if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    bool ok = true;
    for (size_t left = kRequestsPerConnection; ok && left > 0; --left) {
      stream.setReadDeadline(Clock::now() + kIdleTime);
      if (!stream.waitForRequest()) break;
      stream.setReadDeadline(Clock::now() + kHeaderTime);
      bool closed = false;
      ok = process_request(stream, left == 1, closed, nullptr) && !closed && !stream.timedOut();
    }
    return ok;
  }

  std::mutex mutex_;
  bool closing_ = false;
  uint64_t nextOrder_ = 0;
  std::map<int, Connection> open_;
  std::set<int> evicted_;  // shut down to make room, not yet counted off
  std::map<std::string, int> perClient_;
};

}  // namespace

struct HTTPServer::Impl {
  GuardedServer server;
  std::thread thread;
};

HTTPServer::HTTPServer() = default;

HTTPServer::~HTTPServer() { stop(); }

bool HTTPServer::start(std::string* error) {
  stop();
  impl_ = std::make_unique<Impl>();
  auto& server = impl_->server;
  // Headers and body go out in separate writes; without this, delayed ACKs stall every keep-alive reply.
  server.set_tcp_nodelay(true);
  Handler handler = handler_;
  // Every GET and HEAD goes to the handler before the library's routing: its patterns match
  // the decoded path, where "." stops at a CR or LF, so such targets would never reach the handler
  // (nor its passcode check).
  server.set_pre_routing_handler([handler](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD");
      return httplib::Server::HandlerResponse::Handled;
    }
    HTTPRequest request;
    request.method = req.method;
    request.target = req.target;
    if (req.has_header("Authorization")) request.authorization = req.get_header_value("Authorization");
    request.remoteAddress = req.remote_addr;
    HTTPResponse answer = handler ? handler(request) : HTTPResponse::notFound();
    fill(req, answer, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  int port = port_ == 0 ? server.bind_to_any_port(bindAddress_) : (server.bind_to_port(bindAddress_, port_) ? port_ : -1);
  if (port <= 0) {
    std::string reason = std::string("Cannot listen on port ") + std::to_string(port_) + ": " + std::strerror(errno);
    NSLog("%@", reason);
    if (error) *error = reason;
    impl_.reset();
    return false;
  }
  listeningPort_ = static_cast<uint16_t>(port);
  server.widenBacklog();
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // The library's stop() does nothing until its accept loop runs, so a stop right after start would
  // leave the loop blocked in accept for ever (and the join with it): wait until it runs.
  for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void HTTPServer::stop() {
  if (!impl_) return;
  impl_->server.stop();
  impl_->server.closeAll();  // a slow or idle client holds its worker no longer
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_.reset();
  listeningPort_ = 0;
}

bool HTTPServer::isRunning() const { return impl_ != nullptr; }

std::string HTTPServer::hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}
