#include "platform/services/HTTPServer.h"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

struct HTTPServer::Impl {
  httplib::Server server;
  std::thread thread;
};

HTTPServer::HTTPServer() = default;

HTTPServer::~HTTPServer() { stop(); }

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
    file->fd = ::open(answer.filePath->c_str(), O_RDONLY | O_CLOEXEC);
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

}  // namespace

bool HTTPServer::start(std::string* error) {
  stop();
  impl_ = std::make_unique<Impl>();
  auto& server = impl_->server;
  // Headers and body go out in separate writes; without this, delayed ACKs stall every keep-alive reply.
  server.set_tcp_nodelay(true);
  Handler handler = handler_;
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" || req.method == "HEAD") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 405;
    res.set_header("Allow", "GET, HEAD");
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Get(".*", [handler](const httplib::Request& req, httplib::Response& res) {
    HTTPRequest request;
    request.method = req.method;
    request.target = req.target;
    if (req.has_header("Authorization")) request.authorization = req.get_header_value("Authorization");
    request.remoteAddress = req.remote_addr;
    HTTPResponse answer = handler ? handler(request) : HTTPResponse::notFound();
    fill(req, answer, res);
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
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // The library's stop() does nothing until its accept loop runs, so a stop right after start would
  // leave the loop blocked in accept for ever (and the join with it): wait until it runs.
  for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void HTTPServer::stop() {
  if (!impl_) return;
  impl_->server.stop();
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
