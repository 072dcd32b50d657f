// Wi-Fi transfer on loopback: folder pages served per second and a 100 MB download's throughput,
// each next to `python3 -m http.server` serving the same folder, printed as ratios (ours / python).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <httplib.h>

#include "library/RecordsManager.h"
#include "platform/services/HTTPServer.h"
#include "shell/CustomHTTPConnection.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Requests per second of `path` over one keep-alive connection.
double pagesPerSecond(int port, const std::string& path, int count) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    auto r = client.Get(path.c_str());
    if (!r || r->status != 200) {
      std::fprintf(stderr, "request %s failed\n", path.c_str());
      return 0;
    }
  }
  return count / seconds(start);
}

// Megabytes per second of one download, the body counted but not kept.
double downloadRate(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  size_t bytes = 0;
  auto start = Clock::now();
  auto r = client.Get(path.c_str(), [&](const char*, size_t n) {
    bytes += n;
    return true;
  });
  if (!r || r->status != 200) return 0;
  return bytes / 1e6 / seconds(start);
}

bool waitForPort(int port) {
  for (int i = 0; i < 100; ++i) {
    httplib::Client client("127.0.0.1", port);
    if (auto r = client.Get("/")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/murmelio-bench-wifi-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path home = tmpl;
  setenv("MURMELIO_HOME", home.c_str(), 1);
  unsetenv("MURMELIO_CLOUD_DIR");
  RecordsManager& store = RecordsManager::shared();
  const fs::path documents = store.documentRoot();
  fs::create_directories(documents);
  for (int i = 0; i < 30; ++i) std::ofstream(documents / ("Take " + std::to_string(i) + ".m4a")) << "x";
  {
    std::ofstream big(documents / "Big.wav", std::ios::binary);
    std::string chunk(1 << 20, '\x5a');
    for (int i = 0; i < 100; ++i) big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  store.localRoot();

  HTTPServer server;
  server.setBindAddress("127.0.0.1");
  server.setPort(0);
  server.setHandler([](const HTTPRequest& r) { return CustomHTTPConnection::httpResponseForRequest(r, nullptr); });
  if (!server.start()) return 1;
  const int ours = server.listeningPort();

  const int theirs = ours + 1 < 65535 ? ours + 1 : ours - 1;
  pid_t python = fork();
  if (python == 0) {
    freopen("/dev/null", "w", stderr);  // its request log
    execlp("python3", "python3", "-m", "http.server", std::to_string(theirs).c_str(), "--bind", "127.0.0.1",
           "--directory", documents.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (!waitForPort(theirs)) {
    std::fprintf(stderr, "python3 -m http.server did not answer\n");
    kill(python, SIGTERM);
    return 1;
  }

  const int pages = 300;
  double ourPages = pagesPerSecond(ours, "/", pages);
  double theirPages = pagesPerSecond(theirs, "/", pages);
  double ourRate = downloadRate(ours, "/" + store.localName() + "/Big.wav");
  double theirRate = downloadRate(theirs, "/Big.wav");
  std::printf("folder page (30 rows): %.0f pages/s, python3 http.server listing %.0f pages/s, ratio %.2f\n", ourPages,
              theirPages, theirPages > 0 ? ourPages / theirPages : 0);
  std::printf("100 MB download: %.0f MB/s, python3 http.server %.0f MB/s, ratio %.2f\n", ourRate, theirRate,
              theirRate > 0 ? ourRate / theirRate : 0);

  kill(python, SIGTERM);
  waitpid(python, nullptr, 0);
  server.stop();
  fs::remove_all(home);
  return 0;
}
