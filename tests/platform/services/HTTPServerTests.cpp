// The HTTP server under clients that do not play along: slow and silent connections neither keep
// other clients waiting nor hold the server for ever, one client address cannot take every worker,
// stop() returns at once whatever the clients do, and every target reaches the handler. Clients
// are raw sockets over loopback; the hostile ones connect from other loopback addresses
// (127.0.0.2 ...), so that the server tells them from the well-behaved one at 127.0.0.1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/HTTPServer.h"
#include "tests/support/ChildResult.h"
#include "tests/support/LoopbackHTTP.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool sendAll(int sock, const std::string& text) {
  return ::send(sock, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
}

// Whether the server has closed (or reset) the connection: waits up to `seconds` for the end.
bool closedByServer(int sock, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  char buffer[4096];
  for (;;) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, left > 0 ? left : 0) <= 0) return false;
    ssize_t got = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;
  }
}

// One whole GET from 127.0.0.1 on a connection of its own; the status line, or "" when no whole
// answer came within `seconds`.
std::string statusLine(uint16_t port, const std::string& target, double seconds) {
  testsupport::LoopbackClient client("127.0.0.1", port);
  const auto answer = client.request(target, seconds, "Connection: close\r\n");
  return answer ? answer->head.substr(0, answer->head.find("\r\n")) : "";
}

class HTTPServerClients : public testing::Test {
 protected:
  void SetUp() override {
    big_ = folder_.path() / "big.m4a";
    testsupport::writeFile(big_, "");
    std::filesystem::resize_file(big_, 256 << 20);  // sparse: no disk is used
    server_.setBindAddress("127.0.0.1");
    server_.setPort(0);
    server_.setHandler([this](const HTTPRequest& request) {
      {
        std::lock_guard lock(mutex_);
        targets_.push_back(request.target);
      }
      if (request.target == "/big")
        return HTTPResponse::descriptor(::open(big_.c_str(), O_RDONLY | O_CLOEXEC), "application/octet-stream");
      return HTTPResponse::data("text/plain", {'o', 'k'});
    });
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
    port_ = server_.listeningPort();
  }
  void TearDown() override {
    for (int sock : sockets_) ::close(sock);
    server_.stop();
  }
  // Connections from `source` that are closed when the test ends.
  std::vector<int> open(const char* source, int count) {
    std::vector<int> made;
    for (int i = 0; i < count; ++i) {
      int sock = testsupport::connectFrom(source, port_);
      if (sock < 0) break;
      made.push_back(sock);
      sockets_.push_back(sock);
    }
    return made;
  }

  testsupport::TempDir folder_;
  std::filesystem::path big_;
  HTTPServer server_;
  uint16_t port_ = 0;
  std::vector<int> sockets_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
};

TEST_F(HTTPServerClients, SlowAndSilentClientsDoNotKeepOthersWaitingAndAreDroppedInTime) {
  // Eight clients at each of three addresses send a request's head one line every 2 s (more
  // workers than the library's default pool has); 16 more sit silent, at the most one client
  // may hold; a flood of 300 silent connections comes from a fourth address.
  std::vector<int> slow;
  for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    auto made = open(source, 8);
    ASSERT_EQ(made.size(), 8u) << source;
    slow.insert(slow.end(), made.begin(), made.end());
  }
  for (int sock : slow) ASSERT_TRUE(sendAll(sock, "GET / HTTP/1.1\r\n"));
  const auto silent = open("127.0.0.5", 16);
  ASSERT_EQ(silent.size(), 16u);
  const auto flood = open("127.0.0.6", 300);
  ASSERT_EQ(flood.size(), 300u);

  const auto start = Clock::now();
  auto lastLine = start;
  int probes = 0;
  // For 12 s (past the header limit) a client at 127.0.0.1 is answered every time within 3 s: a
  // probe held up behind the slow clients would wait for their 10 s limits (3 s leaves room for
  // a machine ten times slower than this one).
  while (secondsSince(start) < 12) {
    const auto asked = Clock::now();
    EXPECT_EQ(statusLine(port_, "/probe", 5), "HTTP/1.1 200 OK") << "probe " << probes << " at " << secondsSince(start) << " s";
    EXPECT_LT(secondsSince(asked), 3.0) << "probe " << probes;
    ++probes;
    if (secondsSince(lastLine) >= 2) {
      lastLine = Clock::now();
      for (int sock : slow) sendAll(sock, "X-Slow: still coming\r\n");
    }
    ::usleep(250 * 1000);
  }
  EXPECT_GE(probes, 4);  // answered throughout the 12 s
  // The slow heads ran past their limit and the silent connections past theirs: all were closed,
  // though the slow ones kept sending (watchdog 30 s from the start).
  for (int sock : slow) EXPECT_TRUE(closedByServer(sock, std::max(0.0, 30 - secondsSince(start))));
  for (int sock : silent) EXPECT_TRUE(closedByServer(sock, std::max(0.0, 30 - secondsSince(start))));
  std::lock_guard lock(mutex_);
  EXPECT_EQ(targets_.size(), size_t(probes)) << "no slow or silent request reached the handler";
}

TEST_F(HTTPServerClients, AClientWithTooManyConnectionsLosesItsOldestWaitingOne) {
  // 40 silent connections from one address: only the newest 16 stay open, and a request from that
  // address is still answered (a browser behind the same address as the flood, or the flood's own
  // well-formed requests).
  const auto silent = open("127.0.0.1", 40);
  ASSERT_EQ(silent.size(), 40u);
  const auto asked = Clock::now();
  EXPECT_EQ(statusLine(port_, "/probe", 5), "HTTP/1.1 200 OK");
  EXPECT_LT(secondsSince(asked), 3.0);  // not behind the silent ones' 10 s idle limit
  int closed = 0;
  for (int sock : silent) closed += closedByServer(sock, 0.5);
  EXPECT_GE(closed, 40 - 16);
  EXPECT_LT(closed, 40) << "the newest connections stay until their idle limit";
}

TEST_F(HTTPServerClients, StopReturnsAtOnceWhileClientsHoldConnections) {
  const auto slow = open("127.0.0.2", 8);
  ASSERT_EQ(slow.size(), 8u);
  for (int sock : slow) ASSERT_TRUE(sendAll(sock, "GET / HTTP/1.1\r\nX-Slow: 1\r\n"));
  ASSERT_EQ(open("127.0.0.3", 8).size(), 8u);  // silent
  // A download whose client never reads: the server's writes stall.
  const auto reader = open("127.0.0.4", 1);
  ASSERT_EQ(reader.size(), 1u);
  ASSERT_TRUE(sendAll(reader[0], "GET /big HTTP/1.1\r\nHost: test\r\n\r\n"));
  EXPECT_EQ(statusLine(port_, "/probe", 5), "HTTP/1.1 200 OK");
  {
    const auto until = Clock::now() + std::chrono::seconds(10);  // until the download is under way
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (targets_.size() == 2) break;
      }
      ASSERT_LT(Clock::now(), until) << "the download did not start";
      ::usleep(10 * 1000);
    }
  }

  const auto stopping = Clock::now();
  auto stopped = std::async(std::launch::async, [this] { server_.stop(); });
  const bool done = stopped.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  const double took = secondsSince(stopping);
  if (!done) {  // let the blocked stop end, so that the test can
    for (int sock : sockets_) ::shutdown(sock, SHUT_RDWR);
    stopped.wait();
  }
  ASSERT_TRUE(done) << "stop() waits for the clients";
  EXPECT_LT(took, 3.0);  // never waits for the 10 s limits of the stalled clients
  EXPECT_FALSE(server_.isRunning());
  for (int sock : slow) EXPECT_TRUE(closedByServer(sock, 5));
}

// stop() while requests keep arriving and connections are set aside for the handlers: one request
// is held (through the test hook) between being counted and being handed to the workers, and stop()
// comes in that window. The library must not be stopped with that connection suspended (it aborts
// the program): the held request is answered 503, and stop() returns within 0.5 s.
TEST(HTTPServerStop, AStopWhileARequestIsBeingHandedToTheWorkersAnswersItAndReturnsAtOnce) {
  HTTPServer server;
  std::promise<void> held;
  server.setBindAddress("127.0.0.1");
  server.setPort(0);
  server.setHandler([](const HTTPRequest&) {
    ::usleep(20 * 1000);  // connections stay set aside for a while
    return HTTPResponse::data("text/plain", {'o', 'k'});
  });
  server.setQueueGapHookForTesting([&held](const HTTPRequest& request) {
    if (request.target != "/held") return;
    held.set_value();
    ::usleep(150 * 1000);
  });
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  const uint16_t port = server.listeningPort();

  // Clients at six addresses ask one after another until the server is gone.
  std::atomic<bool> stopped{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 6; ++i)
    clients.emplace_back([&, i] {
      testsupport::LoopbackClient client("127.0.0." + std::to_string(2 + i), port);
      while (!stopped)
        if (const auto answer = client.request("/busy", 2); answer && answer->status == 200) ++answered;
    });
  while (answered < 12) ::usleep(1000);

  const int sock = testsupport::connectFrom("127.0.0.9", port);
  ASSERT_GE(sock, 0);
  ASSERT_TRUE(sendAll(sock, "GET /held HTTP/1.1\r\nHost: test\r\n\r\n"));
  ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto stopping = Clock::now();
  server.stop();
  const double took = secondsSince(stopping);
  stopped = true;
  for (auto& t : clients) t.join();
  EXPECT_LT(took, 0.5);
  EXPECT_FALSE(server.isRunning());
  // The held request's answer, then the end of the connection.
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = ::recv(sock, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, size_t(got));
  ::close(sock);
  EXPECT_EQ(received.substr(0, received.find("\r\n")), "HTTP/1.1 503 Service Unavailable") << received;
}

// Under a tight descriptor limit (1,024, as many desktops set it) the server keeps to the connections
// it has descriptors for: 400 idle connections from 400 addresses come in (all of them in this
// process, as clients), and a client at a new address a second later still gets its answer at once.
// A server that took all 400 would run out of descriptors and leave the newcomer unaccepted. Run in
// a child process, whose limit can be lowered for good.
TEST(HTTPServerCeiling, UnderATightDescriptorLimitANewcomerIsStillServed) {
  struct Outcome {
    unsigned ceiling = 0;
    int status = 0;
    double seconds = 0;
  };
  const auto outcome = testsupport::resultOfChild([] {
    Outcome out;
    const rlimit tight{1024, 1024};
    if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) return out;
    out.ceiling = HTTPServer::connectionCeiling();
    HTTPServer server;
    server.setBindAddress("127.0.0.1");
    server.setPort(0);
    server.setHandler([](const HTTPRequest&) { return HTTPResponse::data("text/plain", {'o', 'k'}); });
    if (!server.start()) return out;
    std::vector<int> idle;
    for (int i = 0; i < 400; ++i)
      if (const int sock = testsupport::connectFrom("127.30." + std::to_string(i / 200) + "." + std::to_string(1 + i % 200),
                                                    server.listeningPort());
          sock >= 0)
        idle.push_back(sock);
    ::sleep(1);
    testsupport::LoopbackClient newcomer("127.31.0.1", server.listeningPort());
    const auto asked = Clock::now();
    const auto answer = newcomer.request("/", 3);
    out.seconds = secondsSince(asked);
    out.status = answer ? answer->status : -1;
    for (int sock : idle) ::close(sock);
    server.stop();
    return out;
  });
  ASSERT_TRUE(outcome.has_value()) << "the child reported nothing";
  EXPECT_GE(outcome->ceiling, 32u);
  EXPECT_LT(outcome->ceiling, HTTPServer::kMaxConnections) << "the ceiling follows the descriptor limit";
  EXPECT_EQ(outcome->status, 200);
  EXPECT_LT(outcome->seconds, 1.0);
}

TEST_F(HTTPServerClients, EveryTargetReachesTheHandlerLineBreaksIncluded) {
  const std::vector<std::string> targets{"/a%0Ab.m4a", "/a%0Db.m4a", "/Local/x%0D%0Ay.m4a", "/plain.m4a"};
  for (const auto& target : targets) EXPECT_EQ(statusLine(port_, target, 5), "HTTP/1.1 200 OK") << target;
  std::lock_guard lock(mutex_);
  EXPECT_EQ(targets_, targets);
}

}  // namespace
