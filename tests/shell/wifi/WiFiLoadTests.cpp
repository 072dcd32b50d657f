// The Wi-Fi transfer pages under hostile clients on loopback, every client at its own 127/8 address:
// 200 slow or idle connections from 40 addresses, reopened whenever the server drops them, never keep
// a client at another address from any page (nor a download in progress from its bytes); a library
// folder swapped for a link to an outside folder while requests run never gets the outside file
// served; and names holding any byte download byte-identical through the page's own links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <stdio.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/render/InterfaceImages.h"
#include "platform/services/HTTPServer.h"
#include "shell/wifi/CustomHTTPConnection.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/Skips.h"
#include "tests/support/LoopbackHTTP.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSecret = "SECRET-OUTSIDE-THE-LIBRARY-51c2";

// The threads of this process that the HTTP server runs: their names begin with "http-".
int serverThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      count += name.rfind("http-", 0) == 0;
    }
    ::closedir(dir);
  }
  return count;
}

// Bytes that differ from position to position, so that a shifted or mixed-up body shows.
std::string pattern(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (char& c : out) c = char((seed = seed * 1103515245u + 12345u) >> 24);
  return out;
}

class WiFiServerUnderLoad : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    InterfaceImages::install();
    big_ = pattern(4 << 20, 7);
    makeFile(documents() / "Take 1.m4a", 1.7e9, "0123456789abcdefghij");
    makeFile(documents() / "Folder" / "Inner.m4a", 1.7e9 + 1, "inner");
    makeFile(documents() / "Big.m4a", 1.7e9 + 2, big_);
    server_.setBindAddress("127.0.0.1");
    server_.setPort(0);
    server_.setHandler([](const HTTPRequest& r) { return CustomHTTPConnection::httpResponseForRequest(r, nullptr); });
    std::string error;
    ASSERT_TRUE(server_.start(&error)) << error;
    port_ = server_.listeningPort();
  }
  void TearDown() override {
    server_.stop();
    LibraryTest::TearDown();
  }

  HTTPServer server_;
  uint16_t port_ = 0;
  std::string big_;
};

// Holds `count` connections from 40 addresses (127.0.0.10-49): even ones silent, odd ones sending a
// request head one line a second; a connection the server drops is opened again at once.
class HostileClients {
 public:
  HostileClients(uint16_t port, int count) : port_(port), sockets_(size_t(count), -1) {
    thread_ = std::thread([this] { run(); });
  }
  ~HostileClients() {
    stop_ = true;
    thread_.join();
    for (int sock : sockets_)
      if (sock >= 0) ::close(sock);
  }
  int reopened() const { return reopened_; }

 private:
  std::string source(size_t i) const { return "127.0.0." + std::to_string(10 + i % 40); }
  void open(size_t i) {
    if (sockets_[i] >= 0) ::close(sockets_[i]);
    sockets_[i] = testsupport::connectFrom(source(i), port_);
    if (sockets_[i] >= 0 && i % 2 == 1) (void)::send(sockets_[i], "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
  }
  void run() {
    for (size_t i = 0; i < sockets_.size(); ++i) open(i);
    auto lastLine = Clock::now();
    while (!stop_) {
      std::vector<pollfd> polls;
      for (int sock : sockets_) polls.push_back({sock, POLLIN, 0});
      ::poll(polls.data(), polls.size(), 100);
      for (size_t i = 0; i < sockets_.size(); ++i) {
        if (sockets_[i] >= 0 && !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        if (sockets_[i] >= 0 && ::recv(sockets_[i], buffer, sizeof buffer, MSG_DONTWAIT) > 0) continue;  // 503 text
        open(i);
        ++reopened_;
      }
      if (Clock::now() - lastLine >= std::chrono::seconds(1)) {
        lastLine = Clock::now();
        for (size_t i = 1; i < sockets_.size(); i += 2)
          if (sockets_[i] >= 0) (void)::send(sockets_[i], "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
      }
    }
  }

  uint16_t port_;
  std::vector<int> sockets_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reopened_{0};
  std::thread thread_;
};

TEST_F(WiFiServerUnderLoad, AProberAtAnotherAddressGetsEveryPageWithinOneSecondAndDownloadsStayIntact) {
  SKIP_UNDER_SANITIZERS() << "the answers are held to a one-second client timeout";
  const std::string l = "/" + local();
  struct Page {
    std::string target;
    std::string body;  // the whole body expected, or "" for a page (checked for its listing)
  };
  const std::vector<Page> pages = {{"/", ""}, {l + "/Folder", ""}, {"/back.png", ""}, {l + "/Take%201.m4a", "0123456789abcdefghij"}};
  for (const bool downloads : {false, true}) {
    SCOPED_TRACE(downloads ? "with downloads in progress" : "slow and idle connections only");
    HostileClients hostile(port_, 200);
    std::atomic<bool> stop{false};
    std::atomic<int> downloaded{0}, broken{0};
    std::vector<std::thread> downloaders;
    if (downloads)
      for (int d = 0; d < 4; ++d)
        downloaders.emplace_back([&, d] {
          testsupport::LoopbackClient client("127.0.0." + std::to_string(60 + d), port_);
          while (!stop) {
            const auto answer = client.request(l + "/Big.m4a", 20);
            if (answer && answer->status == 200 && answer->body == big_) ++downloaded;
            else ++broken;
          }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the hostile connections are in

    int probes = 0, unanswered = 0, mostServerThreads = 0;
    double slowest = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(10)) {
      for (const Page& page : pages) {
        testsupport::LoopbackClient prober("127.0.0.200", port_);  // a new connection each time
        const auto asked = Clock::now();
        const auto answer = prober.request(page.target, 1.0);  // the client gives up after 1 s
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - asked).count());
        ++probes;
        if (!answer) {
          ++unanswered;
          ADD_FAILURE() << page.target << " unanswered within 1 s";
          continue;
        }
        EXPECT_EQ(answer->status, 200) << page.target;
        if (!page.body.empty()) {
          EXPECT_EQ(answer->body, page.body) << page.target;
        } else if (page.target != "/back.png") {
          EXPECT_NE(answer->body.find("</table>"), std::string::npos) << page.target;
        }
      }
      mostServerThreads = std::max(mostServerThreads, serverThreadCount());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    for (auto& t : downloaders) t.join();
    const int serverThreads = mostServerThreads;
    std::printf("%s: %d probes, %d unanswered, slowest %.3f s; hostile connections reopened %d times; "
                "%d downloads intact, %d broken; server threads at most %d\n",
                downloads ? "with downloads" : "idle and slow", probes, unanswered, slowest, hostile.reopened(),
                downloaded.load(), broken.load(), serverThreads);
    EXPECT_GT(probes, 40);
    EXPECT_GT(hostile.reopened(), 0) << "the hostile connections were never dropped: the bounds were not reached";
    EXPECT_GE(serverThreads, int(HTTPServer::kWorkers) + 2) << "every server thread is named";
    EXPECT_LE(serverThreads, int(HTTPServer::kWorkers) + 2);
    if (downloads) {
      EXPECT_GT(downloaded.load(), 0);
      EXPECT_EQ(broken.load(), 0);
    }
  }
}

// Connections held from many addresses, one each: `kind` says what each does with it. A connection
// the server ends is opened again 200 ms later (a client that insists).
class HeldConnections {
 public:
  enum class Kind { Unread, SlowReader, Reopened, Idle };
  HeldConnections(uint16_t port, std::string target, int addresses, Kind kind)
      : port_(port), target_(std::move(target)), kind_(kind), holders_(size_t(addresses)) {
    const auto now = Clock::now();
    for (size_t i = 0; i < holders_.size(); ++i) {
      open(i, now);
      holders_[i].opened -= kReopenPeriod * i / holders_.size();  // the reopenings spread over the period
    }
    thread_ = std::thread([this] { run(); });
  }
  ~HeldConnections() {
    stop_ = true;
    thread_.join();
    for (const Holder& h : holders_)
      if (h.sock >= 0) ::close(h.sock);
  }
  int ended() const { return ended_; }

 private:
  static constexpr std::chrono::milliseconds kReopenPeriod{3000};
  struct Holder {
    int sock = -1;
    Clock::time_point opened, again;  // when it was opened; when to open it again after an end
  };
  // 127.10.0.1 onwards: each holder an address of its own.
  static std::string source(size_t i) {
    return "127.10." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
  }
  void open(size_t i, Clock::time_point now) {
    Holder& h = holders_[i];
    if (h.sock >= 0) ::close(h.sock);
    h.sock = -1;
    h.opened = now;
    h.again = Clock::time_point::max();
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;  // a small window: an unread download stalls the server's writes early
    ::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, source(i).c_str(), &from.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(port_);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(sock);
      h.again = now + std::chrono::milliseconds(200);
      return;
    }
    h.sock = sock;
    if (kind_ != Kind::Idle) {
      const std::string request = "GET " + target_ + " HTTP/1.1\r\nHost: test\r\n\r\n";
      (void)::send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    }
  }
  void run() {
    auto lastRead = Clock::now();
    std::vector<pollfd> polls(holders_.size());
    while (!stop_) {
      for (size_t i = 0; i < holders_.size(); ++i) polls[i] = {holders_[i].sock, POLLRDHUP, 0};
      ::poll(polls.data(), polls.size(), 20);
      const auto now = Clock::now();
      const bool readTick = now - lastRead >= std::chrono::milliseconds(100);
      if (readTick) lastRead = now;
      for (size_t i = 0; i < holders_.size(); ++i) {
        Holder& h = holders_[i];
        if (h.sock < 0) {
          if (now >= h.again) open(i, now);
          continue;
        }
        if (polls[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {  // ended by the server
          ::close(h.sock);
          h.sock = -1;
          h.again = now + std::chrono::milliseconds(200);
          ++ended_;
          continue;
        }
        if (kind_ == Kind::SlowReader && readTick) {  // 8 kB each 100 ms: 80 kB/s
          char buffer[8192];
          (void)::recv(h.sock, buffer, sizeof buffer, MSG_DONTWAIT);
        }
        // Reopened: each holder ends its download and asks again every 3 s, well within the
        // server's no-progress limit, so that none of them is ever dropped by it.
        if (kind_ == Kind::Reopened && now - h.opened >= kReopenPeriod) open(i, now);
      }
    }
  }

  uint16_t port_;
  std::string target_;
  Kind kind_;
  std::vector<Holder> holders_;
  std::atomic<bool> stop_{false};
  std::atomic<int> ended_{0};
  std::thread thread_;
};

// Raises this process's soft limit on open descriptors to the hard one: the clients and the server
// share it here. Returns the soft limit then in force.
rlim_t raiseDescriptorLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// Addresses beyond the server's connection ceiling, each holding one download (unread, read slowly,
// or ended and asked again before the server's no-progress limit) or one idle connection: a client
// at a new address asks for the library's page every 100 ms for 2 s, and has it within 1 s every
// time. Each probe comes from an address never seen before.
TEST_F(WiFiServerUnderLoad, ANewcomerGetsItsPageWithinOneSecondWhileManyAddressesHoldConnections) {
  SKIP_UNDER_SANITIZERS() << "the answers are held to a one-second client timeout";
  ASSERT_GE(raiseDescriptorLimit(), rlim_t(4096)) << "the clients of 1,000 addresses and the server share this process";
  using Kind = HeldConnections::Kind;
  const struct Case {
    int addresses;
    Kind kind;
    const char* what;
  } cases[] = {
      {128, Kind::Unread, "unread downloads"},        {256, Kind::SlowReader, "downloads read at 80 kB/s"},
      {256, Kind::Reopened, "downloads asked anew"},  {1000, Kind::Unread, "unread downloads"},
      {1000, Kind::Idle, "idle connections"},         {1000, Kind::Reopened, "downloads asked anew"},
  };
  const std::string page = "/" + local();
  int prober = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.addresses) + " addresses holding " + c.what);
    HeldConnections held(port_, page + "/Big.m4a", c.addresses, c.kind);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // every holder is in, or was refused
    int probes = 0, failed = 0;
    double worst = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(2)) {
      ++prober;
      testsupport::LoopbackClient newcomer("127.20." + std::to_string(prober / 250) + "." + std::to_string(1 + prober % 250),
                                           port_);
      const auto asked = Clock::now();
      const auto answer = newcomer.request(page, 1.0);
      worst = std::max(worst, std::chrono::duration<double>(Clock::now() - asked).count());
      ++probes;
      const bool served = answer && answer->status == 200 && answer->body.find("Big.m4a") != std::string::npos;
      if (!served) ++failed;
      EXPECT_TRUE(served) << "probe " << probes << ": "
                          << (answer ? "status " + std::to_string(answer->status) : std::string("no answer within 1 s"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("%4d addresses holding %-26s: %d probes, %d not served, worst wait %.3f s; holders ended %d times\n",
                c.addresses, c.what, probes, failed, worst, held.ended());
    EXPECT_GE(probes, 5);
  }
}

// A folder of the library and a link to a folder outside it trade places (rename with exchange) in
// a tight loop while 50,000 requests ask for the file in it: the inside file or 404, never the
// outside one.
TEST_F(WiFiServerUnderLoad, AFolderSwappedForALinkOutsideNeverServesTheOutsideFile) {
  makeFile(documents() / "Swap" / "inner.m4a", 1.7e9, "INSIDE");
  const fs::path outside = documents().parent_path() / "outside";
  makeFile(outside / "inner.m4a", 1.7e9, kSecret);
  const fs::path link = library() / "swap-link";
  fs::create_directories(library());
  fs::create_directory_symlink(outside, link);
  const std::string target = "/" + local() + "/Swap/inner.m4a";
  {
    testsupport::LoopbackClient first("127.0.0.1", port_);
    const auto answer = first.request(target, 5);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->body, "INSIDE");
  }
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string a = (documents() / "Swap").string(), b = link.string();
    while (!stop)
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
  });
  constexpr int kClients = 4, kRequests = 50000;
  std::atomic<int> inside{0}, notFound{0}, leaked{0}, other{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      testsupport::LoopbackClient client("127.0.0." + std::to_string(2 + c), port_);
      for (int i = 0; i < kRequests / kClients; ++i) {
        const auto answer = client.request(target, 10);
        if (answer && answer->body.find(kSecret) != std::string::npos) ++leaked;
        else if (answer && answer->status == 200 && answer->body == "INSIDE") ++inside;
        else if (answer && answer->status == 404) ++notFound;
        else ++other;
      }
    });
  for (auto& t : clients) t.join();
  stop = true;
  swapper.join();
  std::printf("%d requests during %ld swaps: %d inside, %d not found, %d outside, %d other\n", kRequests,
              swaps.load(), inside.load(), notFound.load(), leaked.load(), other.load());
  EXPECT_EQ(leaked.load(), 0);
  EXPECT_EQ(other.load(), 0);
  EXPECT_GT(inside.load(), 0);
  EXPECT_GT(notFound.load(), 0) << "the swap was never seen: the race did not run";
}

// Names with a raw or encoded backslash, percent, hash, question mark, quotes, line breaks and
// non-ASCII bytes: the listing links to each, and each link downloads that file's bytes. A raw
// "\" in a target stays a separator; a "%5C" is part of a name; "", "." and ".." are refused after
// decoding.
TEST_F(WiFiServerUnderLoad, EveryNameDownloadsByteIdenticalThroughItsLink) {
  const std::vector<std::string> names = {"back\\slash.m4a", "a\\b\\c.m4a",  "100% done.m4a",   "%5C literal.m4a",
                                          "hash#tag.m4a",    "what?.m4a",    "quote\"d'.m4a",   "line\nfeed.m4a",
                                          "carriage\rreturn.m4a", "mixed \xc3\xa9\\%#?.m4a"};
  std::map<std::string, std::string> contents;  // body -> name
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string body = "content of " + std::to_string(i);
    makeFile(documents() / names[i], 1.7e9 + double(i), body);
    contents[body] = names[i];
  }
  makeFile(documents() / "a" / "b" / "c.m4a", 1.7e9, "nested");
  testsupport::LoopbackClient client("127.0.0.1", port_);
  const auto page = client.request("/" + local(), 5);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  // The links, from the page's markup (href="...", HTML-escaped).
  std::set<std::string> reached;
  for (size_t at = page->body.find("<a href=\""); at != std::string::npos; at = page->body.find("<a href=\"", at + 1)) {
    const size_t from = at + 9, end = page->body.find('"', from);
    std::string link = page->body.substr(from, end - from);
    for (const auto& [escaped, plain] : std::vector<std::pair<std::string, std::string>>{
             {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      for (size_t p = link.find(escaped); p != std::string::npos; p = link.find(escaped, p + plain.size()))
        link.replace(p, escaped.size(), plain);
    const auto answer = client.request(link, 5);
    ASSERT_TRUE(answer) << link;
    if (answer->status == 200 && contents.count(answer->body)) reached.insert(contents[answer->body]);
  }
  for (const auto& name : names) EXPECT_TRUE(reached.count(name)) << "no link downloads " << testing::PrintToString(name);

  // Raw targets, as a client may send them.
  const struct Case {
    std::string target;
    int status;
    std::string body;
  } cases[] = {
      {"/" + local() + "/a%5Cb%5Cc.m4a", 200, "content of 1"},  // one name holding backslashes
      {"/" + local() + "/a\\b\\c.m4a", 200, "nested"},           // raw backslashes separate
      {"/" + local() + "/a%5cb/c.m4a", 404, ""},
      {"/" + local() + "/%2e%2e/secret.txt", 404, ""},
      {"/" + local() + "/%2e", 404, ""},
      {"/" + local() + "//Take%201.m4a", 404, ""},
      {"/" + local() + "/a%2fb%2fc.m4a", 404, ""},
  };
  for (const Case& c : cases) {
    const auto answer = client.request(c.target, 5);
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(answer->status, c.status) << c.target;
    if (c.status == 200) {
      EXPECT_EQ(answer->body, c.body) << c.target;
    }
  }
}

// The links of a page with the text each shows: link -> text, both HTML-unescaped.
std::map<std::string, std::string> linksOf(const std::string& page) {
  const auto unescaped = [](std::string text) {
    for (const auto& [escaped, plain] : std::vector<std::pair<std::string, std::string>>{
             {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      for (size_t p = text.find(escaped); p != std::string::npos; p = text.find(escaped, p + plain.size()))
        text.replace(p, escaped.size(), plain);
    return text;
  };
  std::map<std::string, std::string> links;
  for (size_t at = page.find("<a href=\""); at != std::string::npos; at = page.find("<a href=\"", at + 1)) {
    const size_t from = at + 9, end = page.find('"', from);
    const size_t text = page.find('>', end) + 1, close = page.find("</a>", text);
    links[unescaped(page.substr(from, end - from))] = unescaped(page.substr(text, close - text));
  }
  return links;
}

// Names that are not valid UTF-8 (a lone byte, a cut sequence, an overlong "/", a surrogate) are
// listed with U+FFFD in place of each bad sequence, beside valid and mixed names, in the listing and
// in a folder whose own name is not UTF-8; each link downloads the file's own bytes. A valid name is
// still matched as text (its decomposed form reaches it); names the library would not list (side
// files, other extensions) stay unreachable whatever their bytes.
TEST_F(WiFiServerUnderLoad, NamesThatAreNotUTF8AreListedWithReplacementCharactersAndDownloadByteForByte) {
  const fs::path odd = documents() / "Odd \xff folder";
  const struct Name {
    fs::path path;
    std::string shown;  // the text of its link
  } names[] = {
      {documents() / "caf\xc3\xa9 valid.m4a", "caf\xc3\xa9 valid"},
      {documents() / "lone \xff byte.m4a", "lone \xef\xbf\xbd byte"},
      {documents() / "cut \xe2\x82.m4a", "cut \xef\xbf\xbd"},
      {documents() / "overlong \xc0\xaf slash.m4a", "overlong \xef\xbf\xbd\xef\xbf\xbd slash"},
      {documents() / "surrogate \xed\xa0\x80.m4a", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {documents() / "mixed \xc3\xa9\xe9 %41 & <b>.m4a", "mixed \xc3\xa9\xef\xbf\xbd %41 & <b>"},
      {odd / "inner \xfe.m4a", "inner \xef\xbf\xbd"},
      {odd / "inner valid.mp3", "inner valid"},
  };
  for (size_t i = 0; i < std::size(names); ++i)
    makeFile(names[i].path, 1.7e9 + double(i), "bytes of " + std::to_string(i) + std::string("\0\xff", 2));
  makeFile(documents() / "side \xff.plist", 1.7e9, "side");
  makeFile(odd / "notes \xff.txt", 1.7e9, "notes");

  testsupport::LoopbackClient client("127.0.0.1", port_);
  std::map<std::string, std::string> shown;  // text -> link, over the root's page and the odd folder's
  for (const std::string& target : {"/" + local(), "/" + local() + "/Odd%20%FF%20folder"}) {
    const auto page = client.request(target, 5);
    ASSERT_TRUE(page) << target;
    ASSERT_EQ(page->status, 200) << target;
    EXPECT_EQ(page->body.find("<b>"), std::string::npos) << "a name's markup is escaped";
    for (const auto& [link, text] : linksOf(page->body)) shown[text] = link;
  }
  EXPECT_EQ(shown.count("Odd \xef\xbf\xbd folder"), 1u) << "the folder whose name is not UTF-8 is listed";
  for (size_t i = 0; i < std::size(names); ++i) {
    const auto link = shown.find(names[i].shown);
    if (link == shown.end()) {
      ADD_FAILURE() << "no link shows " << testing::PrintToString(names[i].shown);
      continue;
    }
    const auto answer = client.request(link->second, 5);
    ASSERT_TRUE(answer) << link->second;
    EXPECT_EQ(answer->status, 200) << link->second;
    EXPECT_EQ(answer->body, "bytes of " + std::to_string(i) + std::string("\0\xff", 2)) << link->second;
  }
  for (const auto& [text, link] : shown) EXPECT_EQ(text.find("side"), std::string::npos) << link;
  for (const auto& [text, link] : shown) EXPECT_EQ(text.find("notes"), std::string::npos) << link;

  const struct Raw {
    std::string target;
    int status;
    std::string body;
  } raw[] = {
      {"/" + local() + "/cafe%CC%81%20valid.m4a", 200, std::string("bytes of 0\0\xff", 12)},  // decomposed é
      {"/" + local() + "/lone%20%FF%20byte.m4a", 200, std::string("bytes of 1\0\xff", 12)},
      {"/" + local() + "/lone%20%fe%20byte.m4a", 404, ""},
      {"/" + local() + "/side%20%FF.plist", 404, ""},
      {"/" + local() + "/Odd%20%FF%20folder/notes%20%FF.txt", 404, ""},
      {"/" + local() + "/Odd%20%FF%20folder/..", 404, ""},
  };
  for (const Raw& r : raw) {
    const auto answer = client.request(r.target, 5);
    ASSERT_TRUE(answer) << r.target;
    EXPECT_EQ(answer->status, r.status) << r.target;
    if (r.status == 200) {
      EXPECT_EQ(answer->body, r.body) << r.target;
    }
  }
}

}  // namespace
