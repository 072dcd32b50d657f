// The passcode's costs: one verification against a hash made at the stored cost, and the Wi-Fi
// pages' passcode gate under guessing clients on loopback (each client is an address of 127/8):
//  1. one client sends 20 wrong credentials while another, with the right passcode, asks for a page;
//  2. 20 clients send 200 distinct wrong credentials at once while the honest client asks.
// Reported: the verification's wall and CPU time, the honest client's wait, what the guessers were
// answered, the most credentials hashed at once, and the process's peak resident memory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/Measuring.h"
#include "library/Settings.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/HTTPServer.h"
#include "shell/wifi/WiFiTransferAuth.h"
#include "tests/support/BasicCredentials.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

long peakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// One GET of "/" from `source` with the passcode; the status code, or 0 when it failed.
int get(const std::string& source, int port, const std::string& passcode) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return 0;
  }
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: " +
                              testsupport::basicCredentials("user", passcode) + "\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return 0;
  }
  char buffer[64] = {};
  ssize_t got = ::recv(fd, buffer, sizeof buffer - 1, 0);
  ::close(fd);
  int status = 0;
  if (got > 12) std::sscanf(buffer, "HTTP/1.%*d %d", &status);
  return status;
}

struct Tally {
  std::mutex mutex;
  std::map<int, int> statuses;
  void add(int status) {
    std::lock_guard lock(mutex);
    ++statuses[status];
  }
  std::string text() {
    std::lock_guard lock(mutex);
    std::string out;
    for (auto [status, count] : statuses) out += std::to_string(count) + "×" + std::to_string(status) + " ";
    return out;
  }
};

// A fresh server and gate for each attack: nothing is remembered from the one before.
void attack(const char* title, int clients, int perClient, bool concurrent) {
  WiFiTransferAuth auth;
  HTTPServer server;
  server.setBindAddress("127.0.0.1");
  server.setPort(0);
  server.setHandler([&auth](const HTTPRequest& request) {
    if (auto refused = auth.refusal(request)) return *refused;
    return HTTPResponse::data("text/plain", {'o', 'k'});
  });
  if (!server.start()) return;
  const int port = server.listeningPort();
  Tally tally;
  std::vector<std::thread> threads;
  std::atomic<int> sent{0};
  const int checksBefore = auth.checksMade();
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    for (int k = 0; k < (concurrent ? perClient : 1); ++k) {
      threads.emplace_back([&, c, k] {
        const std::string source = "127.0.0." + std::to_string(2 + c);
        for (int i = concurrent ? k : 0; i < (concurrent ? k + 1 : perClient); ++i) {
          tally.add(get(source, port, "guess-" + std::to_string(c) + "-" + std::to_string(i)));
          ++sent;
        }
      });
    }
  }
  // The honest client asks once the guessing is under way.
  while (sent.load() == 0 && since(start) < 60) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto asked = Clock::now();
  const int honest = get("127.0.0.200", port, "2468");
  const double wait = since(asked);
  for (auto& t : threads) t.join();
  std::printf("%s\n  honest client: %d after %.2f s; guessers answered %s in %.2f s; %d credentials hashed, at most %d at once\n",
              title, honest, wait, tally.text().c_str(), since(start), auth.checksMade() - checksBefore,
              auth.mostConcurrentChecks());
  server.stop();
}

}  // namespace

int main() {
  char home[] = "/tmp/murmelio-bench-passcode-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("MURMELIO_HOME", home, 1);
  Settings::shared().setPassword(std::string("2468"));  // the stored cost, as the application stores it
  const std::string hash = Settings::shared().passwordHash();

  const int runs = 8;
  double wall = 0, cpu = 0, slowest = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    const bool match = Settings::passcodeMatchesHash(hash, i % 2 ? "2468" : "1357");
    const double w = since(start);
    wall += w;
    cpu += cpuSeconds() - cpuStart;
    slowest = std::max(slowest, w);
    if (match != (i % 2 == 1)) std::printf("wrong answer!\n");
  }
  std::printf("one passcode verification: %.3f s wall (slowest %.3f s), %.3f s CPU, over %d runs; peak memory %ld MiB\n",
              wall / runs, slowest, cpu / runs, runs, peakRssMiB());

  attack("1. one client, 20 wrong credentials one after another", 1, 20, false);
  attack("2. 20 clients, 200 distinct wrong credentials at once", 20, 10, true);
  std::printf("peak memory of the process: %ld MiB\n", peakRssMiB());
  std::string cleanup = std::string("rm -rf '") + home + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
