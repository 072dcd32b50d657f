#pragma once
// A small HTTP/1.1 server for the Wi-Fi transfer pages, on libmicrohttpd. It answers GET and HEAD only
// (every other method gets 405 with "Allow: GET, HEAD") and hands each request, with its raw target as
// the client sent it, to one handler that returns an in-memory body, an open file, or a status. Byte
// ranges (one range, or several as multipart/byteranges) of bodies and files, and HEAD, are answered
// here; files go out from their descriptor (sendfile). An in-memory body is sent from the bytes the
// handler returned, without a copy, and its buffer is kept for a later body (HTTPResponse::bodyBuffer).
//
// Threads: one event thread (epoll) reads requests and writes answers for every connection, so an
// idle, slow or half-open connection holds no thread; the handler runs on a pool of kWorkers threads
// while its connection is set aside; one watchdog thread ends connections past their head deadline.
// The server never has more than kWorkers + 2 threads, whatever the clients do.
//
// A client cannot stall the server for others: a connection waits at most 10 s for a request to
// begin and 10 s for its request line and headers to arrive, a stalled reader is dropped after 10 s
// without progress, and each connection's send queue is bounded (256 kB), so that many readers that
// do not read cost neither much memory nor the event thread's time.
//
// Connections are bounded per client address (kConnectionsPerAddress) and in total by a ceiling:
// kMaxConnections, or less where the process's descriptor limit cannot hold that many even after
// start() has raised its soft limit toward the hard one (connectionCeiling()). Each address keeps a
// holding: the connection-seconds it has held, fading with a 30 s time constant, and kept after its
// connections end until it has faded, so that closing and reopening does not make an address new.
// A new connection past a bound takes the place of another, never one whose handler is running:
//  - past its own address's bound: that address's oldest idle connection (not being answered), else
//    the newcomer is answered 503;
//  - past the ceiling: a connection of an address that holds more connections than the newcomer's,
//    or whose holding exceeds the newcomer's by half a connection-second; else the newcomer is
//    answered 503. The address holding the most connections yields first, then the one with the
//    greatest holding; of one address an idle connection goes before an answer in progress, the
//    one held longest first.
// So a client at an address that has held little gets a connection at once, however many addresses
// the others use, unless every connection is of an address that has held as little (opened within
// about the last half second). An address that was just made to yield has the greatest holding and
// cannot take a place back until it has faded below others', so addresses holding connections do not
// keep displacing one another. Clients that keep bringing addresses never seen before still displace
// the greatest holders, one connection for each new address.
//
// stop() answers 503 to every request set aside for a worker that has not reached its handler (the
// answer sent before its connection closes) and to requests arriving meanwhile, ends every open
// connection, and returns once the handlers running then have returned; no connection is left
// suspended in the library.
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
  std::vector<std::pair<std::string, std::string>> headers;

  static HTTPResponse notFound() { return HTTPResponse{}; }
  // An empty buffer with room for about `capacity` bytes, for an in-memory body: one that a sent
  // answer left behind when there is one, else a new one. A page written into a kept buffer touches
  // memory already in use, where a new one of tens of kilobytes would be mapped anew and faulted in
  // page by page, answer after answer, as the allocator gives such memory back between answers.
  static std::vector<uint8_t> bodyBuffer(size_t capacity);
  static HTTPResponse data(std::string contentType, std::vector<uint8_t> body);
  // Takes ownership of `fd`.
  static HTTPResponse descriptor(int fd, std::string contentType);
};

class HTTPServer {
 public:
  using Handler = std::function<HTTPResponse(const HTTPRequest&)>;

  static constexpr unsigned kMaxConnections = 512;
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
  // Test hook, off unless set: runs on the event thread with each request between counting its job
  // and handing it to the workers (its connection set aside already), to widen that window.
  void setQueueGapHookForTesting(std::function<void(const HTTPRequest&)> hook) { queueGapHook_ = std::move(hook); }

  // Binds and starts listening; false with the reason in `error` when the address cannot be bound.
  bool start(std::string* error = nullptr);
  void stop();
  bool isRunning() const;
  uint16_t listeningPort() const { return listeningPort_; }
  // This machine's host name (gethostname), empty when it cannot be read.
  static std::string hostName();
  // The total bound on connections that start() uses: kMaxConnections, or what the descriptor limit
  // leaves room for (at least 32). Raises the process's soft descriptor limit, at most to the hard
  // one, as far as kMaxConnections needs.
  static unsigned connectionCeiling();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Handler handler_;
  std::function<void(const HTTPRequest&)> queueGapHook_;
  uint16_t port_ = 8080;
  uint16_t listeningPort_ = 0;
  std::string bindAddress_ = "0.0.0.0";
};
