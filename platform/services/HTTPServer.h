#pragma once
// A small HTTP/1.1 server for the Wi-Fi transfer pages, on libmicrohttpd. It answers GET and HEAD only
// (every other method gets 405 with "Allow: GET, HEAD") and hands each request, with its raw target as
// the client sent it, to one handler that returns an in-memory body, an open file, a file path, or a
// status. Byte ranges (one range, or several as multipart/byteranges) of bodies and files, and HEAD,
// are answered here; files go out from their descriptor (sendfile).
//
// Threads: one event thread (epoll) reads requests and writes answers for every connection, so an
// idle, slow or half-open connection holds no thread; the handler runs on a pool of kWorkers threads
// while its connection is set aside; one watchdog thread ends connections past their head deadline.
// The server never has more than kWorkers + 2 threads, whatever the clients do.
//
// A client cannot stall the server for others: a connection waits at most 10 s for a request to
// begin and 10 s for its request line and headers to arrive, and a stalled reader is dropped after
// 10 s without progress. Connections are bounded in total (kMaxConnections) and per client address
// (kConnectionsPerAddress). A new connection past a bound takes the place of an idle one (not being
// answered): of its own address when that address is over its bound, else of the address holding
// the most connections, the oldest idle first; when none is idle, an answer in progress of an address
// holding more connections than the newcomer's goes, else the newcomer is answered 503. So a client
// from a new address always gets a connection at once, however many addresses the others use.
// stop() ends every open connection, so it returns once the handlers running then have returned.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct HTTPRequest {
  std::string method;  // "GET" or "HEAD"
  std::string target;  // the raw request target, undecoded, query included
  std::optional<std::string> authorization;  // the "Authorization" header, when sent
  std::string remoteAddress;                 // the client's address ("127.0.0.1", "::1", ...)
};

struct HTTPResponse {
  // An open file of a response; the descriptor is closed with the last copy.
  struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int fd;
  };

  int status = 404;
  std::string contentType;
  std::vector<uint8_t> body;            // in-memory answer (ignored when a file is set)
  std::shared_ptr<OpenFile> openFile;   // a file already opened: sent as it is (must be a regular file)
  std::optional<std::string> filePath;  // a file to open (the last component not followed); 404 when it cannot be
  std::vector<std::pair<std::string, std::string>> headers;

  static HTTPResponse notFound() { return HTTPResponse{}; }
  static HTTPResponse data(std::string contentType, std::vector<uint8_t> body);
  static HTTPResponse file(std::string path, std::string contentType);
  // Takes ownership of `fd`.
  static HTTPResponse descriptor(int fd, std::string contentType);
};

class HTTPServer {
 public:
  using Handler = std::function<HTTPResponse(const HTTPRequest&)>;

  static constexpr unsigned kMaxConnections = 128;
  static constexpr unsigned kConnectionsPerAddress = 16;  // browsers open six per host
  static constexpr unsigned kWorkers = 8;
  static constexpr unsigned kRequestsPerConnection = 100;

  HTTPServer();
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  // Settings read by start(). Port 0 takes any free port (listeningPort() tells which).
  void setPort(uint16_t port) { port_ = port; }
  void setBindAddress(std::string address) { bindAddress_ = std::move(address); }
  void setHandler(Handler handler) { handler_ = std::move(handler); }

  // Binds and starts listening; false with the reason in `error` when the address cannot be bound.
  bool start(std::string* error = nullptr);
  void stop();
  bool isRunning() const;
  uint16_t listeningPort() const { return listeningPort_; }
  // This machine's host name (gethostname), empty when it cannot be read.
  static std::string hostName();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Handler handler_;
  uint16_t port_ = 8080;
  uint16_t listeningPort_ = 0;
  std::string bindAddress_ = "0.0.0.0";
};
