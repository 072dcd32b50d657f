// The passcode gate of the Wi-Fi pages: wrong credentials slow their client down for longer each
// time, every wrong one after an address's first counts toward a budget across clients that holds
// an address from its third credential on (over simulated hours, at most 262 plus two per address,
// whatever the guessers do), a newcomer always gets in, one credential is hashed at a time, and a
// client with a clean record goes first. Once the passcode is proven in the run, a right one gets in
// at once while wrong ones are still answered one at a time at the pace of the hash.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <queue>
#include <set>
#include <thread>
#include <vector>
#include <atomic>

#include "platform/services/HTTPServer.h"
#include "shell/wifi/WiFiTransferAuth.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/BasicCredentials.h"
#include "tests/support/LoopbackHTTP.h"
#include "tests/support/TestSupport.h"

namespace {

using Verdict = WiFiTransferAuth::Verdict;

// Polls `done` until it holds; false after 30 s (the watchdog).
bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The standard output of a shell command.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

std::optional<std::string> basic(const std::string& passcode, const std::string& user = "user") {
  return testsupport::basicCredentials(user, passcode);
}

// Holds every passcode check of `auth` until open(), noting the passcodes in the order their
// checks began; the checks then compare against the stored hash as usual.
class HeldChecks {
 public:
  explicit HeldChecks(WiFiTransferAuth& auth) {
    auth.setCheckForTesting([this](const std::string& hash, const std::string& passcode) {
      std::unique_lock lock(mutex_);
      order_.push_back(passcode);
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      return Settings::passcodeMatchesHash(hash, passcode);
    });
  }
  // Waits until `count` checks have begun; false after 30 s (the watchdog).
  bool waitForChecks(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return order_.size() == count; });
  }
  // Lets every held check, and every later one, go on.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> order_;
  bool open_ = false;
};

// Clients that each send one credential on a thread of their own and note the verdict they get.
class Senders {
 public:
  explicit Senders(WiFiTransferAuth& auth) : auth_(auth) {}
  void send(const std::string& client, const std::string& passcode) {
    threads_.emplace_back([this, client, passcode] {
      const auto v = auth_.check(basic(passcode, client), client).verdict;
      std::lock_guard lock(mutex_);
      verdicts_[client] = v;
    });
  }
  size_t sent() const { return threads_.size(); }
  std::map<std::string, WiFiTransferAuth::Verdict> verdicts() {
    std::lock_guard lock(mutex_);
    return verdicts_;
  }
  void joinAll() {
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  WiFiTransferAuth& auth_;  // the test's, outliving this
  std::mutex mutex_;
  std::map<std::string, WiFiTransferAuth::Verdict> verdicts_;
  std::vector<std::thread> threads_;
};

class WiFiGate : public SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    Settings::shared().setPassword(std::string("2468"));
    auth_.setClockForTesting([this] { return now_; });
  }

  WiFiTransferAuth auth_;
  WiFiTransferAuth::Clock::time_point now_ = WiFiTransferAuth::Clock::now();
};

// Answers a day's requests, step by step, from `auth` on the clock `now`; whether each is hashed as
// the table says (`hashes`) or none is.
void answersADaysRequests(WiFiTransferAuth& auth, WiFiTransferAuth::Clock::time_point& now, bool hashes);

// Each client's own pause, the budget that holds every address that guessed before, and newcomers
// that nothing holds: the order of a day's requests, step by step. Once the passcode is proven in the
// run, every step is answered the same, and none is hashed.
TEST_F(WiFiGate, WrongPasscodesPauseTheirClientAndTheGuessersButNeverANewcomer) {
  for (const bool proven : {false, true}) {
    SCOPED_TRACE(proven ? "proven" : "not proven");
    WiFiTransferAuth auth;
    auto now = WiFiTransferAuth::Clock::now();
    auth.setClockForTesting([&now] { return now; });
    if (proven) auth.passcodeProven(Settings::shared().passwordHash(), "2468");
    answersADaysRequests(auth, now, !proven);
  }
}

void answersADaysRequests(WiFiTransferAuth& auth, WiFiTransferAuth::Clock::time_point& now, bool hashes) {
  int hashed = 0;
  auth.setCheckForTesting([&hashed](const std::string& hash, const std::string& passcode) {
    ++hashed;
    return Settings::passcodeMatchesHash(hash, passcode);
  });
  const struct Step {
    double advance;  // seconds before the request
    const char* client;  // also the user name: a passcode that passed for one is not remembered for another
    const char* passcode;
    Verdict verdict;
    int retryAfter;
    bool hashed;
  } steps[] = {
      {0, "a", "1111", Verdict::Refused, 0, true},    // a's first wrong one: a is a guesser from now on
      {0, "a", "1112", Verdict::Refused, 0, true},    // the budget: 11 left
      {0, "a", "1113", Verdict::Refused, 0, true},
      {0, "a", "1114", Verdict::Refused, 0, true},    // the fourth: a pauses 1 s (the budget: 9 left)
      {0, "a", "2468", Verdict::SlowDown, 1, false},  // even the right one, and unhashed
      {0, "b", "2468", Verdict::Allowed, 0, true},
      {0.5, "a", "1115", Verdict::SlowDown, 1, false},
      {0.5, "a", "1115", Verdict::Refused, 0, true},  // a: 2 s now (the budget: 8 left)
      {1.5, "a", "1116", Verdict::SlowDown, 1, false},
      {0, "b", "9999", Verdict::Refused, 0, true},    // b's record was clean again: its first wrong one is free
      {0, "c", "0000", Verdict::Refused, 0, true},    // so is every new address's
      {0, "d", "0000", Verdict::Refused, 0, true},
      {0, "e", "0000", Verdict::Refused, 0, true},
      {0, "b", "9998", Verdict::Refused, 0, true},    // the guessers' second ones spend the budget
      {0, "c", "0001", Verdict::Refused, 0, true},
      {0, "d", "0001", Verdict::Refused, 0, true},
      {0, "e", "0001", Verdict::Refused, 0, true},
      {0, "c", "0002", Verdict::Refused, 0, true},
      {0, "d", "0002", Verdict::Refused, 0, true},
      {0, "e", "0002", Verdict::Refused, 0, true},
      {0, "b", "9997", Verdict::Refused, 0, true},    // the budget's last
      {0, "c", "0003", Verdict::SlowDown, 298, false},  // its own schedule is free, the budget is spent
      {0, "f", "2468", Verdict::Allowed, 0, true},    // a newcomer is not held by the budget
      {0, "g", "1111", Verdict::Refused, 0, true},    // nor is a new address's first wrong one
      {0, "g", "1112", Verdict::Refused, 0, true},    // nor its second, which takes what the budget had left
      {0, "g", "1113", Verdict::SlowDown, 300, false},  // but its third is
      {0, "i", "1111", Verdict::Refused, 0, true},    // a device that mistyped once
      {0, "i", "2468", Verdict::Allowed, 0, true},    // gets in with its next try, the budget spent as it is
      {1.25, "a", "2468", Verdict::SlowDown, 299, false},  // its own pause is over, the budget's is not
      {299, "a", "2468", Verdict::Allowed, 0, true},  // a passcode for the budget has come
      {0, "c", "0003", Verdict::Refused, 0, true},    // and is spent by the next wrong one
      {0, "d", "0003", Verdict::SlowDown, 300, false},
      {0, "b", "2468", Verdict::Allowed, 0, false},   // passed before: at once, unhashed
      {660, "d", "0003", Verdict::Refused, 0, true},  // eleven quiet minutes bring two back, not twelve
      {0, "e", "0003", Verdict::Refused, 0, true},
      {0, "c", "0004", Verdict::SlowDown, 240, false},
      {0, "h", "2468", Verdict::Allowed, 0, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.client) + " " + s.passcode);
    now += std::chrono::duration_cast<WiFiTransferAuth::Clock::duration>(std::chrono::duration<double>(s.advance));
    const int hashedBefore = hashed;
    const auto answer = auth.check(basic(s.passcode, s.client), s.client);
    EXPECT_EQ(answer.verdict, s.verdict);
    if (s.verdict == Verdict::SlowDown) {
      EXPECT_EQ(answer.retryAfter, s.retryAfter);
    }
    EXPECT_EQ(hashed - hashedBefore, s.hashed && hashes ? 1 : 0);
  }
  // Without a credential, or with a malformed one, nothing is hashed.
  for (const std::optional<std::string>& header :
       {std::optional<std::string>(), std::optional<std::string>("Bearer x"), std::optional<std::string>("Basic !!!")}) {
    const int hashedBefore = hashed;
    EXPECT_EQ(auth.check(header, "d").verdict, Verdict::Refused);
    EXPECT_EQ(hashed, hashedBefore);
  }
}

TEST_F(WiFiGate, APassedCredentialStopsCountingOnceThePasscodeChanges) {
  EXPECT_EQ(auth_.check(basic("2468"), "a").verdict, Verdict::Allowed);
  Settings::shared().setPassword(std::string("1357"));
  EXPECT_EQ(auth_.check(basic("2468"), "a").verdict, Verdict::Refused);
  EXPECT_EQ(auth_.check(basic("1357"), "a").verdict, Verdict::Allowed);
  Settings::shared().setPassword(std::nullopt);
  EXPECT_EQ(auth_.check(std::nullopt, "a").verdict, Verdict::Allowed) << "no passcode: no gate";
}

// The passcode is proven with the stored hash only; from then on right and wrong passcodes are known
// without the hash, until the stored passcode changes (even to the same passcode, under a new salt)
// or is turned off.
TEST_F(WiFiGate, AProvenPasscodeIsKnownWithoutTheHashUntilThePasscodeChanges) {
  int hashed = 0;
  auth_.setCheckForTesting([&hashed](const std::string& hash, const std::string& passcode) {
    ++hashed;
    return Settings::passcodeMatchesHash(hash, passcode);
  });
  auto stored = [] { return Settings::shared().passwordHash(); };
  const struct Step {
    const char* what;
    std::function<void(WiFiTransferAuth&)> change;
    const char* passcode;
    Verdict verdict;
    bool hashed;
  } steps[] = {
      {"not proven yet", nullptr, "2468", Verdict::Allowed, true},
      {"proven for another hash", [](WiFiTransferAuth& a) { a.passcodeProven("$argon2id$v=19$other", "2468"); }, "2468",
       Verdict::Allowed, true},
      {"proven", [&](WiFiTransferAuth& a) { a.passcodeProven(stored(), "2468"); }, "2468", Verdict::Allowed, false},
      {"a wrong one once proven", nullptr, "1357", Verdict::Refused, false},
      {"the same passcode stored anew", [](WiFiTransferAuth&) { Settings::shared().setPassword(std::string("2468")); },
       "2468", Verdict::Allowed, true},
      {"proven again", [&](WiFiTransferAuth& a) { a.passcodeProven(stored(), "2468"); }, "2468", Verdict::Allowed, false},
      {"turned off and set again unproven",
       [](WiFiTransferAuth& a) {
         Settings::shared().setPassword(std::nullopt);
         a.passcodeChanged();
         Settings::shared().setPassword(std::string("2468"));
       },
       "2468", Verdict::Allowed, true},
  };
  int client = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.change) s.change(auth_);
    // Each from an address and user of its own: no credential passed before.
    const std::string from = "10.0.0." + std::to_string(++client);
    const int before = hashed;
    EXPECT_EQ(auth_.check(basic(s.passcode, from), from).verdict, s.verdict);
    EXPECT_EQ(hashed - before, s.hashed ? 1 : 0);
  }
}

// A credential that passed lets its own client in at once, whatever the schedules, but not another
// address: one that its own pause holds is answered 429 for it, unchecked, as for any credential.
TEST_F(WiFiGate, ACredentialThatPassedLetsInOnlyTheAddressItPassedFrom) {
  for (const bool proven : {false, true}) {
    SCOPED_TRACE(proven ? "proven" : "not proven");
    WiFiTransferAuth auth;
    auth.setClockForTesting([this] { return now_; });
    auth.setCheckForTesting([](const std::string&, const std::string& passcode) { return passcode == "2468"; });
    if (proven) auth.passcodeProven(Settings::shared().passwordHash(), "2468");
    const auto passed = basic("2468", "device");
    ASSERT_EQ(auth.check(passed, "device").verdict, Verdict::Allowed);
    for (const char* wrong : {"1", "2", "3", "4"}) ASSERT_EQ(auth.check(basic(wrong), "held").verdict, Verdict::Refused);
    for (const char* wrong : {"1", "2"}) ASSERT_EQ(auth.check(basic(wrong), "device").verdict, Verdict::Refused);
    EXPECT_EQ(auth.check(passed, "held").verdict, Verdict::SlowDown) << "another address, held by its own pause";
    EXPECT_EQ(auth.check(passed, "device").verdict, Verdict::Allowed) << "its own client, however it stands";
  }
}

// A right passcode already waiting for the hash when the passcode is proven is let in at once from
// the verifier, while the hash that runs is still running; a wrong one keeps its place in line and is
// answered once the hash's place is free, without being hashed.
TEST_F(WiFiGate, ARightPasscodeWaitingWhenThePasscodeIsProvenGetsInAtOnceAndAWrongOneWaitsItsTurn) {
  HeldChecks held(auth_);
  Senders senders(auth_);
  senders.send("first", "0");
  ASSERT_TRUE(held.waitForChecks(1));
  senders.send("right", "2468");
  senders.send("wrong", "1357");
  ASSERT_TRUE(waitUntil([&] { return auth_.waitingChecks() == 2; }));
  auth_.passcodeProven(Settings::shared().passwordHash(), "2468");
  const bool answered = waitUntil([&] { return senders.verdicts().count("right") == 1; });
  const auto early = senders.verdicts();
  const size_t stillWaiting = auth_.waitingChecks();
  held.open();
  senders.joinAll();
  ASSERT_TRUE(answered) << "the right passcode still waits for the hash";
  EXPECT_EQ(early, (std::map<std::string, Verdict>{{"right", Verdict::Allowed}})) << "the wrong one was answered early";
  EXPECT_EQ(stillWaiting, 1u) << "the wrong one left the line";
  EXPECT_EQ(senders.verdicts(), (std::map<std::string, Verdict>{
                                    {"first", Verdict::Refused}, {"right", Verdict::Allowed}, {"wrong", Verdict::Refused}}));
  EXPECT_EQ(held.order(), std::vector<std::string>{"0"}) << "only the credential hashed before the proof";
}

// Six guessers each send wrong passcodes from a new address every time, as fast as they are
// answered, for a simulated minute; the hash takes 0.25 s on the simulated clock, which nothing but
// the hash, or the wait that stands for it, moves. Proven in the run or not, every wrong passcode
// takes the one place of the hash for as long as the last hash took, so over the minute they get as
// many answered, 240, however many addresses they bring; once proven none of them is hashed. While a
// guesser holds that place and four more wait in line, a right passcode from a new address is let in
// at once once the passcode is proven, and answered 429 unchecked, the line being full, before.
TEST_F(WiFiGate, WrongPasscodesFromNewAddressesAreAnsweredAtTheHashsPaceWhileARightOneGetsInAtOnceOnceProven) {
  using Clock = WiFiTransferAuth::Clock;
  const auto hashTakes = std::chrono::milliseconds(250);
  const auto minute = std::chrono::duration_cast<Clock::duration>(std::chrono::minutes(1));
  const struct Row {
    const char* name;
    bool proven;
    Verdict rightAmidThem;
    int wrongInAMinute;
    int hashes;  // in all, the device's before the guessing included; -1: one for each wrong passcode and the device's
  } rows[] = {
      {"not proven", false, Verdict::SlowDown, 240, -1},
      {"proven", true, Verdict::Allowed, 240, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WiFiTransferAuth auth;
    const auto start = Clock::now();
    std::atomic<Clock::rep> elapsed{0};
    auth.setClockForTesting([&] { return start + Clock::duration(elapsed.load()); });
    // Every hash and every wait standing for one, each held while `stalled` and counted in `entered`.
    std::mutex mutex;
    std::condition_variable changed;
    bool stalled = false;
    int entered = 0;
    auto takeThePlace = [&](Clock::duration lasting) {
      std::unique_lock lock(mutex);
      ++entered;
      changed.notify_all();
      changed.wait(lock, [&] { return !stalled; });
      elapsed += lasting.count();
    };
    auth.setCheckForTesting([&](const std::string&, const std::string& passcode) {
      takeThePlace(hashTakes);
      return passcode == "2468";
    });
    auth.setHoldForTesting(takeThePlace);
    // The last hash before the proof, measured by the gate: a device's right passcode.
    ASSERT_EQ(auth.check(basic("2468", "device"), "device").verdict, Verdict::Allowed);
    if (row.proven) auth.passcodeProven(Settings::shared().passwordHash(), "2468");
    const Clock::rep began = elapsed.load();
    {
      std::lock_guard lock(mutex);
      stalled = true;
      entered = 0;
    }

    std::atomic<int> wrong{0}, letIn{0};
    std::vector<std::thread> guessers;
    for (int g = 0; g < 6; ++g)
      guessers.emplace_back([&, g] {
        // Until the minute has passed on the simulated clock, or far more were answered than it allows.
        for (int i = 0; elapsed.load() - began < minute.count() && wrong < 1000; ++i) {
          const std::string client = "10.7." + std::to_string(g) + "." + std::to_string(i);
          const Verdict verdict = auth.check(basic("guess-" + std::to_string(i), client), client).verdict;
          if (verdict == Verdict::Refused) ++wrong;
          if (verdict == Verdict::Allowed) ++letIn;
          if (verdict == Verdict::SlowDown) std::this_thread::yield();
        }
      });
    // A guesser holds the hash's place and the line is full: the right passcode comes now.
    bool amid = false;
    {
      std::unique_lock lock(mutex);
      amid = changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered == 1; });
    }
    amid = amid && waitUntil([&] { return auth.waitingChecks() == WiFiTransferAuth::kLineLength; });
    std::atomic<bool> answered{false};
    Verdict right = Verdict::Refused;
    std::thread newcomer([&] {
      right = auth.check(basic("2468", "newcomer"), "newcomer").verdict;
      answered = true;
    });
    const bool atOnce = waitUntil([&] { return answered.load(); });
    const int enteredMeanwhile = [&] {
      std::lock_guard lock(mutex);
      stalled = false;
      changed.notify_all();
      return entered;
    }();
    newcomer.join();
    for (auto& t : guessers) t.join();

    ASSERT_TRUE(amid) << "no guesser took the hash's place with the line full";
    EXPECT_TRUE(atOnce) << "the right passcode waited for the hash's place";
    EXPECT_EQ(enteredMeanwhile, 1) << "the hash's place was taken again while it was held";
    EXPECT_EQ(right, row.rightAmidThem);
    EXPECT_EQ(letIn, 0);
    const Clock::duration took(elapsed.load() - began);
    const int answered401 = wrong.load();
    EXPECT_GE(took, minute) << "the guessers stopped before the minute passed: " << answered401 << " answered at once";
    EXPECT_EQ(took, answered401 * std::chrono::duration_cast<Clock::duration>(hashTakes))
        << "each wrong passcode holds the hash's place as long as a hash";
    const double perMinute = answered401 * std::chrono::duration<double>(minute) / took;
    EXPECT_EQ(perMinute, row.wrongInAMinute);
    EXPECT_EQ(auth.checksMade(), row.hashes < 0 ? answered401 + 1 : row.hashes);
    EXPECT_EQ(auth.mostConcurrentChecks(), 1);
    std::printf("%s: %d wrong passcodes answered in %.2f simulated s (%.0f a minute), %d hashed\n", row.name,
                answered401, std::chrono::duration<double>(took).count(), perMinute, auth.checksMade());
  }
}

// A client that sends its credential again while the first waits (a reload) is answered 429 but keeps
// its place: it still goes before a client that came after it.
TEST_F(WiFiGate, AReloadWhileTheFirstCredentialWaitsKeepsTheClientsPlace) {
  HeldChecks held(auth_);
  Senders senders(auth_);
  senders.send("g0", "0");  // holding the hash
  ASSERT_TRUE(held.waitForChecks(1));
  senders.send("reloader", "2468");
  ASSERT_TRUE(waitUntil([&] { return auth_.waitingChecks() == 1; }));
  for (int reload = 0; reload < 2; ++reload)
    EXPECT_EQ(auth_.check(basic("2468", "reloader"), "reloader").verdict, Verdict::SlowDown);
  senders.send("later", "9999");
  ASSERT_TRUE(waitUntil([&] { return auth_.waitingChecks() == 2; }));
  held.open();
  senders.joinAll();
  EXPECT_EQ(held.order(), (std::vector<std::string>{"0", "2468", "9999"}));
  EXPECT_EQ(senders.verdicts()["reloader"], Verdict::Allowed);
}

// The 429 page a held client's browser shows: its passcode was not checked, and in how many minutes
// (rounded up from the Retry-After) it may try again.
TEST_F(WiFiGate, AHeldClientIsToldItsPasscodeWasNotCheckedAndWhenToTryAgain) {
  auth_.setCheckForTesting([](const std::string&, const std::string& passcode) { return passcode == "2468"; });
  // Twelve addresses' second wrong passcodes spend the budget: from now on it holds each of them.
  for (int a = 0; a < WiFiTransferAuth::kBudgetBurst; ++a)
    for (int guess = 0; guess < 2; ++guess)
      ASSERT_EQ(auth_.check(basic("1111"), "s" + std::to_string(a)).verdict, Verdict::Refused);
  const struct Case {
    double advance;  // seconds since the case before
    int retryAfter;
    const char* says;
  } cases[] = {
      {0, 300, "Try again in 5 minutes."},   {60.5, 240, "Try again in 4 minutes."},
      {120, 120, "Try again in 2 minutes."}, {60, 60, "Try again in 1 minute."},
      {1, 59, "Try again in less than a minute."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retryAfter);
    now_ += std::chrono::duration_cast<WiFiTransferAuth::Clock::duration>(std::chrono::duration<double>(c.advance));
    HTTPRequest request;
    request.remoteAddress = "s0";
    request.authorization = basic("2468");
    const auto response = auth_.refusal(request);
    ASSERT_TRUE(response.has_value()) << "the right passcode of a held address is not let in";
    EXPECT_EQ(response->status, 429);
    const std::string body(response->body.begin(), response->body.end());
    EXPECT_EQ(body.rfind("Your passcode was not checked", 0), 0u) << body;
    EXPECT_NE(body.find(c.says), std::string::npos) << body;
    std::string retry;
    for (const auto& [name, value] : response->headers)
      if (name == "Retry-After") retry = value;
    EXPECT_EQ(retry, std::to_string(c.retryAfter));
  }
}

TEST_F(WiFiGate, OneCredentialIsHashedAtATimeAndTheCleanestClientGoesFirst) {
  // Client x has two wrong credentials behind it.
  for (const char* wrong : {"1", "2"}) ASSERT_EQ(auth_.check(basic(wrong), "x").verdict, Verdict::Refused);

  HeldChecks held(auth_);
  std::vector<std::thread> clients;
  std::vector<Verdict> verdicts(3);
  auto send = [&](int index, const char* client, const char* passcode) {
    clients.emplace_back([&, index, client, passcode] { verdicts[index] = auth_.check(basic(passcode), client).verdict; });
  };
  send(0, "a", "1111");
  ASSERT_TRUE(held.waitForChecks(1));
  const auto second = auth_.check(basic("1112"), "a");
  EXPECT_EQ(second.verdict, Verdict::SlowDown) << "one credential of a client at a time";
  send(1, "x", "2222");
  ASSERT_TRUE(waitUntil([&] { return auth_.waitingChecks() == 1; }));
  send(2, "honest", "2468");
  ASSERT_TRUE(waitUntil([&] { return auth_.waitingChecks() == 2; }));
  held.open();
  for (auto& t : clients) t.join();
  EXPECT_EQ(held.order(), (std::vector<std::string>{"1111", "2468", "2222"})) << "the clean client before x, who came first";
  EXPECT_EQ(auth_.mostConcurrentChecks(), 1);
  EXPECT_EQ(verdicts, (std::vector<Verdict>{Verdict::Refused, Verdict::Refused, Verdict::Allowed}));
}

TEST_F(WiFiGate, TheLineIsShortAndACleanerClientTakesThePlaceOfTheWorst) {
  // Clients first and m1..m3 have one wrong credential each, m4 and m5 two. They come far apart, so
  // that no pause across clients holds any of them (or the line below) up. The wrong passcode of
  // first, hashed below, then pauses the clients that guessed but not the newcomer.
  const auto calm = std::chrono::seconds(40);
  for (const char* client : {"first", "m1", "m2", "m3", "m4", "m4", "m5", "m5"}) {
    now_ += calm;
    ASSERT_EQ(auth_.check(basic("0"), client).verdict, Verdict::Refused);
  }
  now_ += calm;
  HeldChecks held(auth_);
  Senders senders(auth_);
  senders.send("first", "1");  // hashed now, holding the hash
  ASSERT_TRUE(held.waitForChecks(1));
  for (const char* client : {"m1", "m2", "m3", "m4"}) {
    senders.send(client, "2");
    ASSERT_TRUE(waitUntil([&] { return auth_.waitingChecks() == senders.sent() - 1; })) << client;
  }
  // The line is full: a client with as many marks as its worst is answered at once; a clean one
  // takes the place of the worst (m4).
  EXPECT_EQ(auth_.check(basic("4", "m5"), "m5").verdict, Verdict::SlowDown);
  EXPECT_EQ(auth_.waitingChecks(), 4u);
  senders.send("honest", "2468");
  ASSERT_TRUE(waitUntil([&] { return senders.verdicts().count("m4") == 1; }));
  EXPECT_EQ(senders.verdicts()["m4"], Verdict::SlowDown) << "the worst in line lost its place";
  EXPECT_EQ(auth_.waitingChecks(), 4u);
  held.open();
  senders.joinAll();
  EXPECT_EQ(held.order().at(1), "2468") << "the clean client goes first";
  EXPECT_EQ(senders.verdicts()["honest"], Verdict::Allowed);
  EXPECT_EQ(auth_.mostConcurrentChecks(), 1);
}

// A device that mistyped once finds the line full of new addresses a guesser brought, each seen
// before it came: it takes the place of the last of them and is hashed next, taking turns with them.
TEST_F(WiFiGate, ADeviceThatMistypedOnceTakesTurnsWithNewAddresses) {
  ASSERT_EQ(auth_.check(basic("1357", "device"), "device").verdict, Verdict::Refused);
  HeldChecks held(auth_);
  Senders senders(auth_);
  senders.send("g0", "0");  // hashed now, holding the hash
  ASSERT_TRUE(held.waitForChecks(1));
  for (const char* client : {"g1", "g2", "g3", "g4"}) {
    senders.send(client, std::string(client).substr(1));
    ASSERT_TRUE(waitUntil([&] { return auth_.waitingChecks() == senders.sent() - 1; })) << client;
  }
  senders.send("device", "2468");
  const bool answered = waitUntil([&] {
    const auto v = senders.verdicts();
    return v.count("g4") + v.count("device") > 0;
  });
  const std::map<std::string, Verdict> early = senders.verdicts();
  held.open();
  senders.joinAll();
  auto verdicts = senders.verdicts();
  ASSERT_TRUE(answered);
  EXPECT_EQ(early.count("device"), 0u) << "the device was answered at once, not let into the line";
  EXPECT_EQ(verdicts["g4"], Verdict::SlowDown) << "the last new address lost its place";
  EXPECT_EQ(held.order(), (std::vector<std::string>{"0", "2468", "1", "2", "3"}));
  EXPECT_EQ(verdicts["device"], Verdict::Allowed);
}

// Guessing on the simulated clock, the hash a stub that counts: `addresses` clients, each sending a
// new wrong passcode as soon as its last one is answered, an answer taking `roundTrip`; their sends
// are spread evenly over the round trip. Honest clients are put in between by the test.
class Flood {
 public:
  using Clock = WiFiTransferAuth::Clock;

  Flood(WiFiTransferAuth& auth, Clock::time_point& now, int addresses, std::chrono::milliseconds roundTrip)
      : auth_(auth), now_(now), start_(now), addresses_(addresses), roundTrip_(roundTrip) {
    auth_.setCheckForTesting([this](const std::string&, const std::string& passcode) {
      ++hashed_;
      return passcode == "2468";
    });
  }

  // Lets the guessers send everything due up to `seconds` after the start, and sets the clock there.
  void runUntil(double seconds) {
    const auto until = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    const auto trip = std::chrono::duration_cast<Clock::duration>(roundTrip_);
    for (;;) {
      const auto due = start_ + round_ * trip + trip * next_ / addresses_;
      if (due > until) break;
      now_ = due;
      const std::string client = "10.1." + std::to_string(next_ / 250) + "." + std::to_string(next_ % 250);
      if (auth_.check(basic(std::to_string(next_) + "-" + std::to_string(round_)), client).verdict == Verdict::Allowed)
        ++allowed_;
      if (++next_ == addresses_) {
        next_ = 0;
        ++round_;
      }
    }
    now_ = until;
  }
  double elapsed() const { return std::chrono::duration<double>(now_ - start_).count(); }
  int hashed() const { return hashed_; }
  int allowed() const { return allowed_; }

 private:
  WiFiTransferAuth& auth_;
  Clock::time_point& now_;
  Clock::time_point start_;
  int addresses_;
  std::chrono::milliseconds roundTrip_;
  int64_t round_ = 0;
  int next_ = 0;
  int hashed_ = 0;
  int allowed_ = 0;
};

// Guessers and newcomers on the simulated clock over ten hours, the hash a stub that is right only
// for "2468". A strategy says when a guesser sends its next wrong passcode and from which address:
// - ResendAtOnce: each address sends again as soon as it is answered, an answer taking 0.1 s per
//   address (one address: 1 s), so the server sees ten guesses a second;
// - WaitAsTold: the same, but after a 429 the address waits the Retry-After it was given;
// - Rotate: one guesser sends a guess every second from the next of its addresses in turn;
// - FreshPerGuess: one guesser waits as told, and takes a never-used address for every request;
// - Calm: each address sends ten wrong passcodes, waiting as told, then stays quiet for ten minutes
//   and starts again.
// Newcomers with the right passcode come at 1 h, 5 h and 9 h, each from a new address: one waits as
// told, one reloads every 5 s.
enum class Strategy { ResendAtOnce, WaitAsTold, Rotate, FreshPerGuess, Calm };

struct Siege {
  int wrongInHour = 0;  // 401 answers to the guessers in the first hour
  int wrongInTenHours = 0;
  int addressesUsed = 0;
  int guessesLetIn = 0;
  double longestNewcomerWait = 0;  // seconds from a newcomer's first request; -1: one never got in
};

// With `proven`, the passcode "2468" was proven in the run before the guessing began.
Siege besiege(Strategy strategy, int addresses, bool proven) {
  using Clock = WiFiTransferAuth::Clock;
  WiFiTransferAuth auth;
  const Clock::time_point start = Clock::now();
  Clock::time_point now = start;
  auth.setClockForTesting([&now] { return now; });
  auth.setCheckForTesting([](const std::string&, const std::string& passcode) { return passcode == "2468"; });
  if (proven) auth.passcodeProven(Settings::shared().passwordHash(), "2468");
  const double tenHours = 36000;
  const double trip = addresses == 1 ? 1.0 : 0.1 * addresses;

  struct Sender {
    double arrives = 0;  // newcomers: their first request
    int address = 0;
    int wrongInBurst = 0;
    bool newcomer = false;
    bool waitsAsTold = true;
  };
  std::vector<Sender> senders;
  const int guessers = strategy == Strategy::Rotate || strategy == Strategy::FreshPerGuess ? 1 : addresses;
  using Event = std::pair<double, int>;  // when, which sender
  std::priority_queue<Event, std::vector<Event>, std::greater<>> due;
  for (int g = 0; g < guessers; ++g) {
    senders.push_back({.address = g});
    due.push({g * trip / guessers, g});
  }
  for (double at : {3600.0, 18000.0, 32400.0})
    for (bool waitsAsTold : {true, false}) {
      senders.push_back({.arrives = at, .newcomer = true, .waitsAsTold = waitsAsTold});
      due.push({at, static_cast<int>(senders.size()) - 1});
    }

  Siege result;
  std::set<std::string> used;
  int guess = 0, freshAddress = 0;
  while (!due.empty() && due.top().first <= tenHours) {
    const auto [at, index] = due.top();
    due.pop();
    now = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
    Sender& sender = senders[index];
    if (sender.newcomer) {
      const std::string client = "10.9." + std::to_string(index) + ".1";
      const auto answer = auth.check(basic("2468", client), client);
      if (answer.verdict == Verdict::Allowed) {
        result.longestNewcomerWait = std::max(result.longestNewcomerWait, at - sender.arrives);
      } else {
        due.push({at + (sender.waitsAsTold && answer.verdict == Verdict::SlowDown ? answer.retryAfter : 5.0), index});
      }
      continue;
    }
    int address = sender.address;
    if (strategy == Strategy::Rotate) address = guess % addresses;
    if (strategy == Strategy::FreshPerGuess) address = freshAddress++;
    const std::string client = "10.1." + std::to_string(address / 250) + "." + std::to_string(address % 250);
    used.insert(client);
    const auto answer = auth.check(basic("guess-" + std::to_string(guess++)), client);
    if (answer.verdict == Verdict::Allowed) ++result.guessesLetIn;
    const bool wrong = answer.verdict == Verdict::Refused;
    if (wrong) {
      result.wrongInTenHours++;
      if (at <= 3600) result.wrongInHour++;
    }
    const bool told = answer.verdict == Verdict::SlowDown;
    double next = at + trip;
    switch (strategy) {
      case Strategy::ResendAtOnce:
        break;
      case Strategy::WaitAsTold:
        if (told) next = at + answer.retryAfter;
        break;
      case Strategy::Rotate:
      case Strategy::FreshPerGuess:
        next = at + (told && strategy == Strategy::FreshPerGuess ? answer.retryAfter : 1.0);
        break;
      case Strategy::Calm:
        next = at + (told ? answer.retryAfter : 1.0);
        if (wrong && ++sender.wrongInBurst == 10) {
          sender.wrongInBurst = 0;
          next = at + 610;  // just over ten minutes
        }
        break;
    }
    due.push({next, index});
  }
  // A newcomer still waiting at the end never got in.
  while (!due.empty()) {
    if (senders[due.top().second].newcomer) result.longestNewcomerWait = -1;
    due.pop();
  }
  result.addressesUsed = static_cast<int>(used.size());
  return result;
}

// However guessers go about it, a newcomer with the right passcode is let in within 5 s, and over
// ten hours at most 262 wrong passcodes are hashed plus two for each address that tried (a single
// address: 262 however patient). Once the passcode is proven in the run, newcomers get in at once and
// exactly as many wrong passcodes are answered 401, hour by hour. The table is printed: strategy,
// addresses, the newcomers' longest wait, wrong passcodes hashed in 1 h and in 10 h.
TEST_F(WiFiGate, NewcomersGetInAndWrongPasscodesStayWithinTheBoundWhateverTheGuessersDo) {
  const struct Row {
    const char* name;
    Strategy strategy;
    int addresses;
    bool alsoProven;  // run again with the passcode proven (a row of each strategy, to keep the test quick)
  } rows[] = {
      {"resend at once", Strategy::ResendAtOnce, 1, true},   {"resend at once", Strategy::ResendAtOnce, 50, false},
      {"resend at once", Strategy::ResendAtOnce, 250, false}, {"resend at once", Strategy::ResendAtOnce, 1000, false},
      {"wait as told", Strategy::WaitAsTold, 1, false},      {"wait as told", Strategy::WaitAsTold, 6, false},
      {"wait as told", Strategy::WaitAsTold, 50, false},     {"wait as told", Strategy::WaitAsTold, 250, true},
      {"wait as told", Strategy::WaitAsTold, 1000, true},    {"rotate", Strategy::Rotate, 6, false},
      {"rotate", Strategy::Rotate, 50, true},                {"fresh per guess", Strategy::FreshPerGuess, 1, true},
      {"calm", Strategy::Calm, 1, false},                    {"calm", Strategy::Calm, 50, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " from " + std::to_string(row.addresses));
    const Siege siege = besiege(row.strategy, row.addresses, false);
    if (row.alsoProven) {
      const Siege proven = besiege(row.strategy, row.addresses, true);
      EXPECT_EQ(proven.longestNewcomerWait, 0) << "once proven, a newcomer gets in with its first request";
      EXPECT_EQ(proven.wrongInHour, siege.wrongInHour) << "wrong passcodes are counted as when hashed";
      EXPECT_EQ(proven.wrongInTenHours, siege.wrongInTenHours);
      EXPECT_EQ(proven.guessesLetIn, 0);
    }
    std::printf("%-16s %5d addresses: newcomers' longest wait %7.0f s; wrong passcodes hashed %5d in 1 h, %6d in "
                "10 h from %d addresses\n",
                row.name, row.addresses, siege.longestNewcomerWait, siege.wrongInHour, siege.wrongInTenHours,
                siege.addressesUsed);
    EXPECT_GE(siege.longestNewcomerWait, 0) << "a newcomer never got in";
    EXPECT_LE(siege.longestNewcomerWait, 5.0);
    EXPECT_LE(siege.wrongInTenHours, 262 + (siege.addressesUsed > 1 ? 2 * siege.addressesUsed : 0));
    EXPECT_EQ(siege.guessesLetIn, 0);
    if (row.strategy == Strategy::ResendAtOnce && row.addresses == 1) {
      EXPECT_GE(siege.wrongInHour, WiFiTransferAuth::kFreeFailures + 9) << "the free ones and a pause after each";
    }
  }
}

// While 1,000 addresses guess, each resending as soon as it is answered, an honest client gets in:
// within 5 s when it is new, whether it waits as told or sends its credential again meanwhile; at
// once, unhashed, when its credential passed before.
TEST_F(WiFiGate, AnHonestClientGetsInWhileAThousandAddressesGuess) {
  Flood flood(auth_, now_, 1000, std::chrono::milliseconds(250));
  ASSERT_EQ(auth_.check(basic("2468", "known"), "known").verdict, Verdict::Allowed);
  const struct Newcomer {
    double arrives;  // seconds into the guessing
    bool waitsAsTold;  // else it sends again every 0.25 s
  } newcomers[] = {{0.5, true}, {1.5, false}, {4, true}, {30, false}, {61, true}, {64, false}};
  int index = 0;
  for (const Newcomer& n : newcomers) {
    SCOPED_TRACE(n.arrives);
    flood.runUntil(n.arrives);
    const int hashedBefore = flood.hashed();
    EXPECT_EQ(auth_.check(basic("2468", "known"), "known").verdict, Verdict::Allowed);
    EXPECT_EQ(flood.hashed(), hashedBefore) << "a remembered credential is not hashed";

    const std::string client = "10.2.0." + std::to_string(++index);
    double waited = 0;
    for (;;) {
      const auto answer = auth_.check(basic("2468", client), client);
      if (answer.verdict == Verdict::Allowed) break;
      ASSERT_EQ(answer.verdict, Verdict::SlowDown);
      if (waited > 60) break;
      flood.runUntil(flood.elapsed() + (n.waitsAsTold ? answer.retryAfter : 0.25));
      waited = flood.elapsed() - n.arrives;
    }
    EXPECT_LE(waited, 5.0);
  }
  std::printf("%d wrong passcodes hashed in %.0f s of guessing from 1,000 addresses\n", flood.hashed(), flood.elapsed());
}

// Through the server: each client is told apart by its address (loopback has all of 127/8).
TEST_F(WiFiGate, ManyWrongCredentialsFromOneAddressGet429WhileAnotherAddressGetsItsPage) {
  auth_.setClockForTesting(nullptr);
  HTTPServer server;
  server.setBindAddress("127.0.0.1");
  server.setPort(0);
  server.setHandler([this](const HTTPRequest& request) {
    if (auto refused = auth_.refusal(request)) return *refused;
    return HTTPResponse::data("text/plain", {'o', 'k'});
  });
  ASSERT_TRUE(server.start());
  const std::string url = "http://127.0.0.1:" + std::to_string(server.listeningPort()) + "/";
  auto curl = [&](const std::string& from, const std::string& passcode) {
    return run("curl -s -o /dev/null -D - --interface " + from + " -u user:" + passcode + " -w '%{http_code}' " + url);
  };
  int slowed = 0;
  std::vector<std::string> firstFive;
  for (int i = 0; i < 20; ++i) {
    const std::string answer = curl("127.0.0.2", "1" + std::to_string(1000 + i));
    const std::string status = answer.substr(answer.size() - 3);
    if (i < 5) firstFive.push_back(status);
    if (status == "429") {
      ++slowed;
      EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << answer;
    }
  }
  EXPECT_EQ(firstFive, (std::vector<std::string>{"401", "401", "401", "401", "429"}));
  EXPECT_GE(slowed, 10);
  const std::string honest = curl("127.0.0.3", "2468");
  EXPECT_EQ(honest.substr(honest.size() - 3), "200");
  server.stop();
}

// Through the server: a guesser that takes a new loopback address for every request, coming back
// 20 ms after each 429, while a newcomer with the right passcode reloads every half second once the
// guesser has had seven wrong passcodes answered. The newcomer gets its page within 5 s of its
// first request; every guess is answered 401 or 429.
TEST_F(WiFiGate, ANewcomerGetsItsPageWhileAGuesserTakesAFreshAddressForEveryRequest) {
  auth_.setClockForTesting(nullptr);
  HTTPServer server;
  server.setBindAddress("127.0.0.1");
  server.setPort(0);
  server.setHandler([this](const HTTPRequest& request) {
    if (auto refused = auth_.refusal(request)) return *refused;
    return HTTPResponse::data("text/plain", {'o', 'k'});
  });
  ASSERT_TRUE(server.start());
  const uint16_t port = server.listeningPort();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, other{0}, addresses{0};
  std::thread guesser([&] {
    for (int i = 0; !stop && i < 60000; ++i) {
      testsupport::LoopbackClient client("127.3." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), port);
      const auto answer = client.request("/", 5, "Authorization: " + *basic("guess-" + std::to_string(i)) + "\r\n");
      ++addresses;
      if (answer && answer->status == 401) {
        ++wrong;
      } else if (answer && answer->status == 429) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      } else {
        ++other;
      }
    }
  });
  ASSERT_TRUE(waitUntil([&] { return wrong >= 7; }));
  testsupport::LoopbackClient newcomer("127.4.0.1", port);
  const auto first = std::chrono::steady_clock::now();
  double waited = -1;
  int refusedWith429 = 0;
  while (std::chrono::steady_clock::now() - first < std::chrono::seconds(8)) {
    const auto answer = newcomer.request("/", 5, "Authorization: " + *basic("2468") + "\r\n");
    if (answer && answer->status == 200) {
      waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
      break;
    }
    if (answer && answer->status == 429) ++refusedWith429;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  stop = true;
  guesser.join();
  server.stop();
  std::printf("newcomer in after %.2f s (%d answers 429) while a guesser used %d addresses, %d wrong passcodes hashed\n",
              waited, refusedWith429, addresses.load(), wrong.load());
  EXPECT_GE(waited, 0) << "the newcomer never got in";
  EXPECT_LE(waited, 5.0);
  EXPECT_EQ(other, 0) << "every guess is answered 401 or 429";
}

TEST_F(WiFiGate, FilledClientSlotsDoNotShutANewClientOut) {
  auth_.setCheckForTesting([](const std::string&, const std::string& passcode) { return passcode == "2468"; });
  for (size_t i = 0; i < WiFiTransferAuth::kMaxClients; ++i) {
    const std::string client = "guesser" + std::to_string(i);
    EXPECT_NE(auth_.check(basic("0000"), client).verdict, Verdict::Allowed);
  }
  EXPECT_EQ(auth_.check(basic("2468"), "honest").verdict, Verdict::Allowed);
}

// Through the server, counted from outside: every 401 answer to a credential is a credential that
// was hashed and found wrong (a 429 was not hashed). For the same 6 s, one address that sends a new
// wrong passcode as fast as it is answered gets its own pauses (4 at once, then at 1 s and 3 s); 50
// addresses doing the same get their first two guesses and then share the budget, at most
// kBudgetBurst in 6 s. Once they stop, an honest client gets its page within 5 s. The simulated hours above are
// the long-run measure.
TEST_F(WiFiGate, WrongPasscodesFromFiftyAddressesAreHashedOnceEachAndThenWithinTheBudget) {
  auth_.setClockForTesting(nullptr);
  struct Run {
    int wrongHashed = 0;
    int other = 0;  // answers other than 401 and 429
    double honestWait = -1;
  };
  auto run = [](int addresses, double seconds) {
    WiFiTransferAuth auth;
    auth.setCheckForTesting([](const std::string&, const std::string& passcode) { return passcode == "2468"; });
    HTTPServer server;
    server.setBindAddress("127.0.0.1");
    server.setPort(0);
    server.setHandler([&auth](const HTTPRequest& request) {
      if (auto refused = auth.refusal(request)) return *refused;
      return HTTPResponse::data("text/plain", {'o', 'k'});
    });
    Run result;
    if (!server.start()) return result;
    const uint16_t port = server.listeningPort();
    std::atomic<int> wrongHashed{0}, other{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> guessers;
    for (int a = 0; a < addresses; ++a)
      guessers.emplace_back([&, a] {
        testsupport::LoopbackClient client("127.0.1." + std::to_string(10 + a), port);
        for (int guess = 0; std::chrono::steady_clock::now() < until; ++guess) {
          const auto answer = client.request(
              "/", 2, "Authorization: " + *basic(std::to_string(1000 + a) + "-" + std::to_string(guess)) + "\r\n");
          if (answer && answer->status == 401) ++wrongHashed;
          else if (!answer || answer->status != 429) ++other;
        }
      });
    for (auto& t : guessers) t.join();
    const auto stopped = std::chrono::steady_clock::now();
    testsupport::LoopbackClient honest("127.0.2.1", port);
    while (std::chrono::steady_clock::now() - stopped < std::chrono::seconds(10)) {
      const auto answer = honest.request("/", 2, "Authorization: " + *basic("2468") + "\r\n");
      if (answer && answer->status == 200) {
        result.honestWait = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    server.stop();
    result.wrongHashed = wrongHashed;
    result.other = other;
    return result;
  };
  const Run one = run(1, 6);
  const Run many = run(50, 6);
  std::printf("wrong passcodes hashed in 6 s: %d from one address, %d from 50; honest client in %.2f s after the flood\n",
              one.wrongHashed, many.wrongHashed, many.honestWait);
  EXPECT_GE(one.wrongHashed, 4) << "the free ones and the first paused one";
  EXPECT_LE(many.wrongHashed, 2 * 50 + WiFiTransferAuth::kBudgetBurst);
  EXPECT_EQ(many.other, 0) << "every guess is answered 401 or 429";
  EXPECT_GE(many.honestWait, 0) << "the honest client never got in";
  EXPECT_LT(many.honestWait, 5.0);
}

}  // namespace
