#pragma once
// A minimal HTTP/1.1 client over loopback for the server tests: requests from any 127/8 source
// address (so that the server sees many clients), whole answers read by their Content-Length within
// a deadline, over a kept-alive connection or a new one each time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

// A TCP connection from `source` to 127.0.0.1:`port`; -1 when it cannot be made.
inline int connectFrom(const std::string& source, uint16_t port) {
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(sock);
    return -1;
  }
  return sock;
}

struct HTTPAnswer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  bool closes = false;  // the server ends the connection after it
};

// One client connection, kept alive between requests and made anew when the server ended it.
class LoopbackClient {
 public:
  LoopbackClient(std::string source, uint16_t port) : source_(std::move(source)), port_(port) {}
  ~LoopbackClient() { drop(); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  // GET (or `method`) `target` with `extraHeaders` ("Name: value\r\n" lines); nullopt when no whole
  // answer came within `seconds` (connecting included).
  std::optional<HTTPAnswer> request(const std::string& target, double seconds, const std::string& extraHeaders = "",
                                    const std::string& method = "GET") {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    for (int attempt = 0; attempt < 2; ++attempt) {
      const bool reused = sock_ >= 0;
      if (sock_ < 0) sock_ = connectFrom(source_, port_);
      if (sock_ < 0) return std::nullopt;
      const std::string text = method + " " + target + " HTTP/1.1\r\nHost: test\r\n" + extraHeaders + "\r\n";
      std::optional<HTTPAnswer> answer;
      if (::send(sock_, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()))
        answer = read(deadline, method == "HEAD");
      if (answer) {
        if (answer->closes) drop();
        return answer;
      }
      drop();
      // A kept connection the server had just ended is made anew once; anything else is a failure.
      if (!reused || std::chrono::steady_clock::now() >= deadline || !lastWasEnd_) return std::nullopt;
    }
    return std::nullopt;
  }

  void drop() {
    if (sock_ >= 0) ::close(sock_);
    sock_ = -1;
    pending_.clear();
  }

 private:
  // Reads more into pending_; false on the end, an error or the deadline.
  bool more(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{sock_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return false;
    char buffer[65536];
    const ssize_t got = ::recv(sock_, buffer, sizeof buffer, 0);
    lastWasEnd_ = got == 0 || (got < 0 && errno == ECONNRESET);
    if (got <= 0) return false;
    pending_.append(buffer, size_t(got));
    return true;
  }

  std::optional<HTTPAnswer> read(std::chrono::steady_clock::time_point deadline, bool head) {
    lastWasEnd_ = false;
    size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
      if (!more(deadline)) return std::nullopt;
    HTTPAnswer answer;
    answer.head = pending_.substr(0, end);
    pending_.erase(0, end + 4);
    if (answer.head.size() < 12) return std::nullopt;
    answer.status = std::atoi(answer.head.c_str() + 9);
    std::string lower = answer.head;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    answer.closes = lower.find("\r\nconnection: close") != std::string::npos;
    size_t length = 0;
    if (const size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos && !head)
      length = std::stoul(lower.substr(at + 17));
    while (pending_.size() < length)
      if (!more(deadline)) return std::nullopt;
    answer.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return answer;
  }

  std::string source_;
  uint16_t port_;
  int sock_ = -1;
  std::string pending_;
  bool lastWasEnd_ = false;
};

}  // namespace testsupport
