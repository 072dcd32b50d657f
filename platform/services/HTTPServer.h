#pragma once
// A small HTTP/1.1 server for the Wi-Fi transfer pages, on cpp-httplib. It answers GET and HEAD only
// (every other method gets 405 with "Allow: GET, HEAD") and hands each request, with its raw target as
// the client sent it, to one handler that returns an in-memory body, a file, or a status. Byte ranges
// of bodies and files and HEAD are the library's. The server listens on its own thread from start()
// until stop() or destruction; requests run on a pool of worker threads.
//
// A client cannot stall the server for others: a connection waits at most 10 s for a request to
// begin and 10 s for its request line and headers to arrive, a stalled reader is dropped after 10 s
// without progress, and one client address holds at most 16 connections (a further one takes the
// place of that client's oldest connection still waiting for a request, or is answered 503 when all
// are being answered). stop() shuts every open connection down, so it returns at once whatever the
// clients do.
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
  int status = 404;
  std::string contentType;
  std::vector<uint8_t> body;            // in-memory answer (ignored when filePath is set)
  std::optional<std::string> filePath;  // a file to send; 404 when it cannot be opened
  std::vector<std::pair<std::string, std::string>> headers;

  static HTTPResponse notFound() { return HTTPResponse{}; }
  static HTTPResponse data(std::string contentType, std::vector<uint8_t> body);
  static HTTPResponse file(std::string path, std::string contentType);
};

class HTTPServer {
 public:
  using Handler = std::function<HTTPResponse(const HTTPRequest&)>;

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
