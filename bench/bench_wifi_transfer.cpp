// Wi-Fi transfer on loopback, each figure next to `python3 -m http.server` serving the same folder
// and printed as a ratio (ours / python):
//  1. folder pages served per second over one keep-alive connection;
//  2. one 100 MB download's throughput;
//  3. 32 parallel downloads of a 50 MB recording from 8 client addresses (127.0.0.10-17): wall time
//     and the server process's CPU time (user + system), in interleaved pairs (the order alternates
//     from round to round), every body compared byte for byte with the file.
// Both servers run in child processes, so that each one's CPU time is its own. The load average is
// printed at the start and the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/Measuring.h"
#include "library/RecordsManager.h"
#include "platform/services/HTTPServer.h"
#include "shell/wifi/CustomHTTPConnection.h"
#include "tests/support/LoopbackHTTP.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// User + system CPU seconds of process `pid` so far.
double cpuOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  // Fields from the state on: utime and stime are the 12th and 13th.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

using testsupport::connectFrom;

struct Fetched {
  bool ok = false;
  std::string head;
  size_t bytes = 0;  // of the body
  bool matches = true;
};

// One GET over its own connection; the body is compared with `expected` (when given) as it comes.
Fetched fetch(const std::string& source, int port, const std::string& path, const std::string* expected) {
  Fetched result;
  const int sock = connectFrom(source, port);
  if (sock < 0) return result;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
  if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
    ::close(sock);
    return result;
  }
  std::vector<char> buffer(256 * 1024);
  bool inBody = false;
  for (;;) {
    const ssize_t got = ::recv(sock, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size_t from = 0;
    if (!inBody) {
      result.head.append(buffer.data(), size_t(got));
      const size_t end = result.head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      from = size_t(got) - (result.head.size() - end - 4);
      result.head.resize(end);
      inBody = true;
    }
    const size_t n = size_t(got) - from;
    if (expected && (result.bytes + n > expected->size() ||
                     std::memcmp(expected->data() + result.bytes, buffer.data() + from, n) != 0))
      result.matches = false;
    result.bytes += n;
  }
  ::close(sock);
  result.ok = result.head.rfind("HTTP/1.1 200", 0) == 0 || result.head.rfind("HTTP/1.0 200", 0) == 0;
  if (expected && result.bytes != expected->size()) result.matches = false;
  return result;
}

// Requests per second of `path`, over one kept-alive connection for as long as the server keeps it
// (a new one after an answer that ends it).
double pagesPerSecond(int port, const std::string& path, int count) {
  int sock = -1;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: bench\r\n\r\n";
  std::string pending;
  std::vector<char> buffer(64 * 1024);
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    if (sock < 0) {
      sock = connectFrom("127.0.0.1", port);
      pending.clear();
    }
    if (sock < 0 || ::send(sock, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return 0;
    size_t end = std::string::npos, need = std::string::npos;
    bool closes = false;
    for (;;) {
      if (need == std::string::npos && (end = pending.find("\r\n\r\n")) != std::string::npos) {
        std::string head = pending.substr(0, end);
        for (char& c : head) c = char(std::tolower(static_cast<unsigned char>(c)));
        closes = head.rfind("http/1.0", 0) == 0 || head.find("connection: close") != std::string::npos;
        const size_t at = head.find("content-length: ");
        need = at == std::string::npos ? SIZE_MAX : end + 4 + std::stoul(head.substr(at + 16));
      }
      if (need != std::string::npos && pending.size() >= need) break;
      const ssize_t got = ::recv(sock, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        if (need == SIZE_MAX) break;  // a body that ends with the connection
        ::close(sock);
        return 0;
      }
      pending.append(buffer.data(), size_t(got));
    }
    pending.erase(0, std::min(need, pending.size()));
    if (closes || need == SIZE_MAX) {
      ::close(sock);
      sock = -1;
    }
  }
  if (sock >= 0) ::close(sock);
  return count / seconds(start);
}

bool waitForPort(int port) {
  for (int i = 0; i < 200; ++i) {
    const int sock = connectFrom("127.0.0.1", port);
    if (sock >= 0) {
      ::close(sock);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct Round {
  double wall = 0, cpu = 0;
  bool intact = true;
};

// 32 downloads at once from 8 addresses; the server's CPU time is that of process `server`.
Round parallelDownloads(pid_t server, int port, const std::string& path, const std::string& expected) {
  constexpr int kDownloads = 32, kAddresses = 8;
  std::vector<std::thread> clients;
  std::atomic<int> failed{0};
  const double cpuBefore = cpuOf(server);
  const auto start = Clock::now();
  for (int i = 0; i < kDownloads; ++i)
    clients.emplace_back([&, i] {
      const Fetched f = fetch("127.0.0.1" + std::to_string(i % kAddresses), port, path, &expected);
      if (!f.ok || !f.matches) ++failed;
    });
  for (auto& t : clients) t.join();
  Round round;
  round.wall = seconds(start);
  round.cpu = cpuOf(server) - cpuBefore;
  round.intact = failed == 0;
  return round;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/murmelio-bench-wifi-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path home = tmpl;
  setenv("MURMELIO_HOME", home.c_str(), 1);
  unsetenv("MURMELIO_CLOUD_DIR");
  std::printf("load average at start: %s\n", loadAverage().c_str());
  RecordsManager& store = RecordsManager::shared();
  const fs::path documents = store.documentRoot();
  fs::create_directories(documents);
  for (int i = 0; i < 30; ++i) std::ofstream(documents / ("Take " + std::to_string(i) + ".m4a")) << "x";
  std::string recording(50 << 20, '\0');
  uint32_t state = 12345;
  for (char& c : recording) c = char((state = state * 1103515245u + 12345u) >> 24);  // not all one byte
  std::ofstream(documents / "Recording.wav", std::ios::binary).write(recording.data(), std::streamsize(recording.size()));
  {
    std::ofstream big(documents / "Big.wav", std::ios::binary);
    std::string chunk(1 << 20, '\x5a');
    for (int i = 0; i < 100; ++i) big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }

  // Our server in a child of its own (forked before any thread starts), telling its port through a pipe.
  int ports[2];
  if (::pipe(ports) != 0) return 1;
  const pid_t ourPid = fork();
  if (ourPid == 0) {
    ::close(ports[0]);
    freopen("/dev/null", "w", stderr);  // the library's log lines
    store.localRoot();
    HTTPServer server;
    server.setBindAddress("127.0.0.1");
    server.setPort(0);
    server.setHandler([](const HTTPRequest& r) { return CustomHTTPConnection::httpResponseForRequest(r, nullptr); });
    const int port = server.start() ? server.listeningPort() : 0;
    (void)!::write(ports[1], &port, sizeof port);
    ::close(ports[1]);
    for (;;) ::pause();
  }
  ::close(ports[1]);
  int ours = 0;
  if (::read(ports[0], &ours, sizeof ours) != sizeof ours || ours == 0) {
    std::fprintf(stderr, "our server did not start\n");
    kill(ourPid, SIGKILL);
    return 1;
  }
  ::close(ports[0]);

  const int theirs = ours + 1 < 65535 ? ours + 1 : ours - 1;
  const pid_t python = fork();
  if (python == 0) {
    freopen("/dev/null", "w", stderr);  // its request log
    execlp("python3", "python3", "-m", "http.server", std::to_string(theirs).c_str(), "--bind", "127.0.0.1",
           "--directory", documents.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto finish = [&](int code) {
    kill(python, SIGTERM);
    kill(ourPid, SIGTERM);
    waitpid(python, nullptr, 0);
    waitpid(ourPid, nullptr, 0);
    fs::remove_all(home);
    return code;
  };
  if (!waitForPort(theirs) || !waitForPort(ours)) {
    std::fprintf(stderr, "a server did not answer\n");
    return finish(1);
  }

  const int pages = 300;
  const double ourPages = pagesPerSecond(ours, "/", pages);
  const double theirPages = pagesPerSecond(theirs, "/", pages);
  std::printf("folder page (30 rows): %.0f pages/s, python3 http.server listing %.0f pages/s, ratio %.2f\n", ourPages,
              theirPages, theirPages > 0 ? ourPages / theirPages : 0);

  const std::string ourBig = "/" + store.localName() + "/Big.wav";
  auto rate = [](int port, const std::string& path) {
    const auto start = Clock::now();
    const Fetched f = fetch("127.0.0.1", port, path, nullptr);
    return f.ok ? double(f.bytes) / 1e6 / seconds(start) : 0.0;
  };
  const double ourRate = rate(ours, ourBig), theirRate = rate(theirs, "/Big.wav");
  std::printf("100 MB download: %.0f MB/s, python3 http.server %.0f MB/s, ratio %.2f\n", ourRate, theirRate,
              theirRate > 0 ? ourRate / theirRate : 0);

  const std::string ourRecording = "/" + store.localName() + "/Recording.wav";
  constexpr int kRounds = 5;
  std::vector<double> ourWall, theirWall, ourCpu, theirCpu;
  bool intact = true;
  for (int round = 0; round < kRounds; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursNow = (turn == 0) == (round % 2 == 0);
      const Round r = oursNow ? parallelDownloads(ourPid, ours, ourRecording, recording)
                              : parallelDownloads(python, theirs, "/Recording.wav", recording);
      intact = intact && r.intact;
      (oursNow ? ourWall : theirWall).push_back(r.wall);
      (oursNow ? ourCpu : theirCpu).push_back(r.cpu);
    }
  }
  const double ow = median(ourWall), tw = median(theirWall), oc = median(ourCpu), tc = median(theirCpu);
  std::printf("32 parallel downloads of 50 MB from 8 addresses (median of %d interleaved pairs):\n", kRounds);
  std::printf("  wall %.2f s, python3 http.server %.2f s, ratio %.2f\n", ow, tw, tw > 0 ? ow / tw : 0);
  std::printf("  server CPU %.2f s, python3 http.server %.2f s, ratio %.2f\n", oc, tc, tc > 0 ? oc / tc : 0);
  std::printf("  every body byte-identical to the file: %s\n", intact ? "yes" : "NO");
  std::printf("load average at end: %s\n", loadAverage().c_str());
  return finish(intact ? 0 : 1);
}
