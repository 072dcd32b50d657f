// The Wi-Fi transfer's folder page against lighttpd's directory listing of the same folder of 200
// entries (190 recordings, 10 folders holding one each; or as many as asked, one in twenty a
// folder): one client over one kept-alive connection,
// each server pinned to the same core and the client to another, in interleaved rounds (the order
// alternates from round to round). Printed for each: pages per second and the server process's CPU
// time (user + system) and minor page faults per page, medians over the rounds, then the ratios
// (ours / lighttpd).
//
// Usage: bench_wifi_page [ENTRIES [SERVER_CPU CLIENT_CPU]]; by default 200 entries and the last two
// processors this process may run on. Needs lighttpd (installed by scripts/setup).
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/Measuring.h"
#include "library/RecordsManager.h"
#include "platform/render/InterfaceImages.h"
#include "platform/services/HTTPServer.h"
#include "shell/wifi/CustomHTTPConnection.h"
#include "tests/support/LoopbackHTTP.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Usage {
  double cpu = 0;       // user + system seconds
  double faults = 0;    // minor page faults
};

// What process `pid` has used so far, all its threads together.
Usage usageOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::vector<std::string> fields;  // from the state on
  std::string field;
  for (size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  if (fields.size() < 13) return {};
  return {(std::stod(fields[11]) + std::stod(fields[12])) / double(sysconf(_SC_CLK_TCK)), std::stod(fields[7])};
}

void pinTo(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

bool waitForPort(int port) {
  for (int i = 0; i < 200; ++i) {
    const int sock = testsupport::connectFrom("127.0.0.1", uint16_t(port));
    if (sock >= 0) {
      ::close(sock);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct Round {
  double pagesPerSecond = 0, cpuPerPage = 0, faultsPerPage = 0;
  bool ok = true;
};

// `pages` requests of `target` from one client; the server's use is that of process `server`.
Round serve(pid_t server, int port, const std::string& target, int pages) {
  testsupport::LoopbackClient client("127.0.0.1", uint16_t(port));
  Round round;
  const Usage before = usageOf(server);
  const auto start = Clock::now();
  for (int i = 0; i < pages; ++i) {
    const auto answer = client.request(target, 10);
    if (!answer || answer->status != 200) {
      round.ok = false;
      return round;
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const Usage after = usageOf(server);
  round.pagesPerSecond = pages / wall;
  round.cpuPerPage = (after.cpu - before.cpu) / pages;
  round.faultsPerPage = (after.faults - before.faults) / pages;
  return round;
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc >= 2 ? std::atoi(argv[1]) : 200;
  int serverCpu = -1, clientCpu = -1;
  if (entries < 20) {
    std::fprintf(stderr, "usage: bench_wifi_page [ENTRIES (20 or more) [SERVER_CPU CLIENT_CPU]]\n");
    return 2;
  }
  if (argc == 4) {
    serverCpu = std::atoi(argv[2]);
    clientCpu = std::atoi(argv[3]);
  } else {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
      for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && clientCpu < 0; --cpu)
        if (CPU_ISSET(cpu, &allowed)) (serverCpu < 0 ? serverCpu : clientCpu) = cpu;
  }
  if (serverCpu < 0 || clientCpu < 0) {
    std::fprintf(stderr, "needs two processors\n");
    return 1;
  }

  char tmpl[] = "/tmp/murmelio-bench-page-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path home = tmpl;
  setenv("MURMELIO_HOME", home.c_str(), 1);
  unsetenv("MURMELIO_CLOUD_DIR");
  std::printf("load average at start: %s\n", loadAverage().c_str());
  std::printf("server on processor %d, client on processor %d\n", serverCpu, clientCpu);
  RecordsManager& store = RecordsManager::shared();
  const fs::path documents = store.documentRoot();
  fs::create_directories(documents);
  const int folders = entries / 20;
  for (int i = 0; i < entries - folders; ++i)
    std::ofstream(documents / ("Take " + std::to_string(i) + (i % 3 ? " morning.m4a" : " évening & co.wav")))
        << std::string(size_t(i) * 37, 'x');
  for (int i = 0; i < folders; ++i) {
    fs::create_directories(documents / ("Folder " + std::to_string(i)));
    std::ofstream(documents / ("Folder " + std::to_string(i)) / "Inner.m4a") << "inner";
  }

  // Our server in a child of its own (forked before any thread starts), telling its port through a pipe.
  int ports[2];
  if (::pipe(ports) != 0) return 1;
  const pid_t ourPid = fork();
  if (ourPid == 0) {
    ::close(ports[0]);
    pinTo(serverCpu);
    freopen("/dev/null", "w", stderr);  // the library's log lines
    InterfaceImages::install();  // the pages' icons, as the application draws them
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
  const fs::path config = home / "lighttpd.conf";
  std::ofstream(config) << "server.document-root = \"" << documents.string() << "\"\n"
                        << "server.bind = \"127.0.0.1\"\nserver.port = " << theirs << "\n"
                        << "server.modules = (\"mod_dirlisting\")\ndir-listing.activate = \"enable\"\n"
                        << "server.errorlog = \"/dev/null\"\n";
  const pid_t lighttpd = fork();
  if (lighttpd == 0) {
    pinTo(serverCpu);
    execlp("lighttpd", "lighttpd", "-D", "-f", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pinTo(clientCpu);
  auto finish = [&](int code) {
    kill(lighttpd, SIGTERM);
    kill(ourPid, SIGTERM);
    waitpid(lighttpd, nullptr, 0);
    waitpid(ourPid, nullptr, 0);
    fs::remove_all(home);
    return code;
  };
  if (!waitForPort(theirs) || !waitForPort(ours)) {
    std::fprintf(stderr, "a server did not answer (is lighttpd installed?)\n");
    return finish(1);
  }

  // Both list the whole folder.
  const std::string ourTarget = "/" + store.localName();
  testsupport::LoopbackClient probe("127.0.0.1", uint16_t(ours)), theirProbe("127.0.0.1", uint16_t(theirs));
  const auto ourPage = probe.request(ourTarget, 10);
  const auto theirPage = theirProbe.request("/", 10);
  if (!ourPage || !theirPage || ourPage->status != 200 || theirPage->status != 200) {
    std::fprintf(stderr, "a listing did not come\n");
    return finish(1);
  }
  const size_t ourRows = countOf(ourPage->body, "<a href=\"" + ourTarget + "/");
  const size_t theirRows =
      countOf(theirPage->body, "<td class=\"n\"><a href=\"") - countOf(theirPage->body, "<a href=\"../\"");
  std::printf("listing: ours %zu bytes, %zu entries; lighttpd %zu bytes, %zu entries\n", ourPage->body.size(),
              ourRows, theirPage->body.size(), theirRows);
  if (ourRows != size_t(entries) || theirRows != size_t(entries)) {
    std::fprintf(stderr, "a listing does not show the %d entries\n", entries);
    return finish(1);
  }

  constexpr int kRounds = 7;
  const int kPages = std::max(200, 200000 / entries);  // 1,000 of 200 entries
  serve(ourPid, ours, ourTarget, 200);  // warm-up
  serve(lighttpd, theirs, "/", 200);
  std::vector<double> ourRate, theirRate, ourCpu, theirCpu, ourFaults, theirFaults;
  for (int round = 0; round < kRounds; ++round)
    for (int turn = 0; turn < 2; ++turn) {
      const bool oursNow = (turn == 0) == (round % 2 == 0);
      const Round r = oursNow ? serve(ourPid, ours, ourTarget, kPages) : serve(lighttpd, theirs, "/", kPages);
      if (!r.ok) {
        std::fprintf(stderr, "a page failed\n");
        return finish(1);
      }
      (oursNow ? ourRate : theirRate).push_back(r.pagesPerSecond);
      (oursNow ? ourCpu : theirCpu).push_back(r.cpuPerPage);
      (oursNow ? ourFaults : theirFaults).push_back(r.faultsPerPage);
    }
  const double orate = median(ourRate), trate = median(theirRate);
  const double ocpu = median(ourCpu) * 1e3, tcpu = median(theirCpu) * 1e3;
  std::printf("folder page of %d entries, one client, %d pages a round (median of %d interleaved pairs):\n", entries,
              kPages, kRounds);
  std::printf("  pages/s: ours %.0f, lighttpd %.0f, ratio %.2f\n", orate, trate, trate > 0 ? orate / trate : 0);
  std::printf("  server CPU per page: ours %.3f ms, lighttpd %.3f ms, ratio %.2f\n", ocpu, tcpu,
              tcpu > 0 ? ocpu / tcpu : 0);
  std::printf("  minor page faults per page: ours %.1f, lighttpd %.1f\n", median(ourFaults), median(theirFaults));
  std::printf("load average at end: %s\n", loadAverage().c_str());
  return finish(0);
}
