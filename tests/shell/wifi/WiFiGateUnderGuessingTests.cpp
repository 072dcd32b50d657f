// The passcode gate on the real Wi-Fi server, over loopback (every 127/8 address is a client of its
// own): a newcomer and a device that mistyped once get in with the right passcode while a guesser
// keeps several requests in flight from addresses never used before, or while six addresses keep
// guessing; and what the gate remembers across two openings of the transfer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library/Settings.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/render/InterfaceImages.h"
#include "shell/wifi/WiFiTransfer.h"
#include "shell/wifi/WiFiTransferAuth.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/BasicCredentials.h"
#include "tests/support/LoopbackHTTP.h"
#include "tests/support/Skips.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string authorization(const std::string& passcode, const std::string& user = "user") {
  return "Authorization: " + testsupport::basicCredentials(user, passcode) + "\r\n";
}

// The Retry-After of a 429 answer, 0 when it has none.
int retryAfter(const testsupport::HTTPAnswer& answer) {
  const auto at = answer.head.find("\r\nRetry-After: ");
  return at == std::string::npos ? 0 : std::atoi(answer.head.c_str() + at + 15);
}

// Where a guesser takes the address of each request: the next of a /24 in turn (each one fresh until
// all 254 were used), or a new one of 127/8 every time.
enum class Pool { Slash24, Unlimited };

std::string addressFrom(Pool pool, uint32_t index) {
  if (pool == Pool::Slash24) return "127.3.7." + std::to_string(index % 254 + 1);
  const uint32_t n = index + 1;
  return "127." + std::to_string(16 + n / 65536 % 200) + "." + std::to_string(n / 256 % 256) + "." +
         std::to_string(n % 256);
}

// A guesser keeping `inFlight` requests in flight, each with a wrong passcode of its own from the
// next address of its pool. After a 429 it waits as told (`waitsAsTold`) or sends the next at once.
// With `skipsPending` it never sends from an address whose own request is still pending (the next
// free one of its pool instead).
class Guesser {
 public:
  Guesser(uint16_t port, int inFlight, Pool pool, bool waitsAsTold, bool skipsPending = false) {
    for (int i = 0; i < inFlight; ++i)
      threads_.emplace_back([this, port, pool, waitsAsTold, skipsPending] {
        while (!stopping()) {
          const uint32_t index = skipsPending ? take(pool) : next_++;
          const std::string address = addressFrom(pool, index);
          testsupport::LoopbackClient client(address, port);
          const auto answer = client.request("/", 30, authorization("guess-" + std::to_string(index)));
          if (skipsPending) release(address);
          if (answer && answer->status == 401) {
            ++wrong_;
          } else if (answer && answer->status == 429) {
            ++slowed_;
            {
              std::lock_guard lock(mutex_);
              slowedAddresses_.insert(address);
            }
            if (waitsAsTold) pause(std::chrono::seconds(std::max(1, retryAfter(*answer))));
          } else if (!stopping()) {
            ++other_;
          }
        }
      });
  }
  // How many of its addresses were answered 429 at least once.
  size_t addressesSlowed() {
    std::lock_guard lock(mutex_);
    return slowedAddresses_.size();
  }
  ~Guesser() { stop(); }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  int wrong() const { return wrong_; }
  int slowed() const { return slowed_; }
  int other() const { return other_; }
  uint32_t requests() const { return next_; }

 private:
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
  }
  // The next index whose address has no request pending, marked pending.
  uint32_t take(Pool pool) {
    std::lock_guard lock(mutex_);
    for (;;) {
      const uint32_t index = next_++;
      if (pending_.insert(addressFrom(pool, index)).second) return index;
    }
  }
  void release(const std::string& address) {
    std::lock_guard lock(mutex_);
    pending_.erase(address);
  }
  void pause(std::chrono::seconds length) {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, length, [this] { return stop_; });
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stop_ = false;
  std::atomic<uint32_t> next_{0};
  std::atomic<int> wrong_{0}, slowed_{0}, other_{0};
  std::set<std::string> pending_, slowedAddresses_;
};

// Sends `passcode` from `address` until it is answered other than 429, reloading as a user would:
// after the Retry-After, or after a second when that is longer. The answer's status and how long it
// took, or 0 and the time given when `patience` ran out.
struct Outcome {
  int status = 0;
  double waited = 0;
  int slowed = 0;  // 429 answers on the way
};

Outcome sendUntilAnswered(uint16_t port, const std::string& address, const std::string& passcode, double patience,
                          const std::string& user = "user") {
  testsupport::LoopbackClient client(address, port);
  const auto start = Clock::now();
  Outcome outcome;
  while (secondsSince(start) < patience) {
    const auto answer = client.request("/", patience, authorization(passcode, user));
    if (answer && answer->status != 429) {
      outcome.status = answer->status;
      break;
    }
    if (answer) ++outcome.slowed;
    const double rest = std::min(1.0, answer ? double(retryAfter(*answer)) : 1.0);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.05, rest)));
  }
  outcome.waited = secondsSince(start);
  return outcome;
}

// Waits until `done` holds, checking every 10 ms; false after `seconds`.
template <typename Done>
bool waitFor(double seconds, Done done) {
  const auto start = Clock::now();
  while (!done()) {
    if (secondsSince(start) > seconds) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class WiFiGateUnderGuessing : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    NSUserDefaults::standardUserDefaults().resetForTesting();
    Settings::resetForTesting();
    InterfaceImages::install();  // the page's icons
    makeFile(documents() / "Take 1.m4a", 1.7e9, "take");
  }
  void TearDown() override {
    Settings::shared().setPassword(std::nullopt);
    Settings::setPasscodeHashCostForTesting(true);
    Settings::resetForTesting();
    LibraryTest::TearDown();
  }
  // Sets `passcode` with the cost the program gives it (`real`), else with the least cost.
  static void setPasscode(const std::string& passcode, bool real) {
    Settings::setPasscodeHashCostForTesting(!real);
    Settings::shared().setPassword(passcode);
  }
  // How long the gate takes for one credential here and now: the median of three checks.
  static double secondsPerHash() {
    const std::string hash = Settings::shared().passwordHash();
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
      const auto start = Clock::now();
      Settings::passcodeMatchesHash(hash, "0000");
      times.push_back(secondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[1];
  }
  std::shared_ptr<WiFiTransferServer> start(const std::shared_ptr<WiFiTransferAuth>& gate) {
    std::string error;
    auto server = WiFiTransferServer::start(0, gate, &error);
    EXPECT_NE(server, nullptr) << error;
    return server;
  }
};

struct GuesserInFlight {
  Pool pool;
  int inFlight;
};

class RightPasscodesUnderGuessing : public WiFiGateUnderGuessing, public ::testing::WithParamInterface<GuesserInFlight> {};

// A guesser keeps 1, 5 or 8 requests in flight, each from an address not used before (of a /24, the
// guesser waiting as told after a 429 so that its fresh addresses last; or of all 127/8, resending at
// once). Once it has had seven wrong passcodes answered, a newcomer with the right passcode and a
// device that mistyped once before the guessing began, sending the right one now, both reloading as
// told, get their pages within five seconds on a quiet machine (the bound scales with the pace of the
// hashes here, so that busy cores do not fail it; one that stays out waits minutes).
TEST_P(RightPasscodesUnderGuessing, ANewcomerAndADeviceThatMistypedOnceGetIn) {
  SKIP_UNDER_SANITIZERS() << "the waits are bounded by the hashes' pace";
  const GuesserInFlight siege = GetParam();
  setPasscode("2468", true);
  const double hash = secondsPerHash();
  auto gate = std::make_shared<WiFiTransferAuth>();
  auto server = start(gate);
  ASSERT_NE(server, nullptr);
  const uint16_t port = server->port();
  ASSERT_EQ(sendUntilAnswered(port, "127.2.0.10", "1357", 30).status, 401) << "the device's typo";
  const auto guessing = Clock::now();
  Guesser guesser(port, siege.inFlight, siege.pool, siege.pool == Pool::Slash24);
  ASSERT_TRUE(waitFor(60, [&] { return guesser.wrong() >= 7; })) << "the guesser is not answered";
  // The server's pace so far, a hash at a time; busy cores slow it, and the bound with it. A wait:
  // its reload, at most four credentials ahead, the one being hashed, the other's and its own.
  const double pace = std::max(hash, secondsSince(guessing) / guesser.wrong());
  const double bound = std::max(5.0, 2 + 10 * pace);
  Outcome device;
  std::thread deviceThread([&] { device = sendUntilAnswered(port, "127.2.0.10", "2468", bound + 1); });
  const Outcome newcomer = sendUntilAnswered(port, "127.2.0.9", "2468", bound + 1);
  deviceThread.join();
  guesser.stop();
  std::printf("%s, %d in flight: newcomer answered %d after %.2f s (%d answers 429), the device that mistyped once "
              "%d after %.2f s (%d answers 429); a hash %.2f s, %.2f s under guessing; the guesser sent %u requests, "
              "%d wrong passcodes hashed, %d answered 429\n",
              siege.pool == Pool::Slash24 ? "a /24" : "unlimited addresses", siege.inFlight, newcomer.status,
              newcomer.waited, newcomer.slowed, device.status, device.waited, device.slowed, hash, pace,
              guesser.requests(), guesser.wrong(), guesser.slowed());
  EXPECT_EQ(newcomer.status, 200) << "the newcomer was not let in within " << bound << " s";
  EXPECT_LE(newcomer.waited, bound);
  EXPECT_EQ(device.status, 200) << "the device that mistyped once was not let in within " << bound << " s";
  EXPECT_LE(device.waited, bound);
  EXPECT_EQ(guesser.other(), 0) << "every guess is answered 401 or 429";
  server->stop();
}

INSTANTIATE_TEST_SUITE_P(, RightPasscodesUnderGuessing,
                         ::testing::Values(GuesserInFlight{Pool::Slash24, 1}, GuesserInFlight{Pool::Slash24, 5}, GuesserInFlight{Pool::Slash24, 8},
                                           GuesserInFlight{Pool::Unlimited, 1}, GuesserInFlight{Pool::Unlimited, 5},
                                           GuesserInFlight{Pool::Unlimited, 8}),
                         [](const auto& info) {
                           return std::string(info.param.pool == Pool::Slash24 ? "Slash24" : "Unlimited") + "_" +
                                  std::to_string(info.param.inFlight) + "InFlight";
                         });

// Sends `passcode` from `address` every `every` seconds until it is answered other than 429. With
// `overlapping` each send is a request of its own, made whether or not the one before was answered
// (a reload while the page still loads); else the next is sent `every` seconds after an answer.
Outcome reloadEvery(uint16_t port, const std::string& address, const std::string& passcode, double every,
                    bool overlapping, double patience) {
  const auto start = Clock::now();
  std::mutex mutex;
  std::condition_variable answered;
  Outcome outcome;
  auto send = [&] {
    testsupport::LoopbackClient client(address, port);
    const auto answer = client.request("/", patience, authorization(passcode, address));
    std::lock_guard lock(mutex);
    if (answer && answer->status != 429 && outcome.status == 0) {
      outcome.status = answer->status;
      outcome.waited = secondsSince(start);
    } else if (answer && answer->status == 429) {
      ++outcome.slowed;
    }
    answered.notify_all();
  };
  std::vector<std::thread> sends;
  while (secondsSince(start) < patience) {
    if (overlapping)
      sends.emplace_back(send);
    else
      send();
    std::unique_lock lock(mutex);
    if (answered.wait_for(lock, std::chrono::duration<double>(every), [&] { return outcome.status != 0; })) break;
  }
  for (auto& t : sends) t.join();
  if (outcome.status == 0) outcome.waited = secondsSince(start);
  return outcome;
}

// How long the server takes to answer a request here and now, with the `passcode` given or none: the
// median of three, each from an address of its own.
double secondsPerAnswer(uint16_t port, const std::optional<std::string>& passcode) {
  static int sent = 0;
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) {
    const std::string from = "127.2.2." + std::to_string(++sent);
    const auto start = Clock::now();
    testsupport::LoopbackClient(from, port).request("/", 30, passcode ? authorization(*passcode, from) : "");
    times.push_back(secondsSince(start));
  }
  std::sort(times.begin(), times.end());
  return times[1];
}

// Once the passcode has been proven in the run (it opened the lock, or was set), a right passcode
// gets in within a second, whatever a guesser does, and a wrong one is still counted (it waits its
// turn in line as a hashed one does, so a device's typo is sent before the guessing begins):
// - a /24 guesser with 8 or 16 requests in flight, resending at once but never from an address whose
//   own request is pending, has had every one of its addresses answered 429 before anyone comes;
//   newcomers come 3 s and 30 s later, and a device that mistyped once comes 10 s later;
// - a /24 guesser of 16 requests in flight waiting as told is in its second round of addresses when
//   a device that mistyped once comes (its wrong passcodes come at the hash's pace, one at a time, so
//   most of its requests are answered 429 by a full line);
// - a guesser of 16 requests in flight from ever new addresses has used more than the gate's memory
//   holds (kMaxClients) when a newcomer comes that reloads every 10 s, and one that sends its
//   credential again every second while the first is unanswered.
// Each with the right passcode under a user name of its own.
enum class Arrives { Newcomer, MistypesOnce, ReloadsEveryTenSeconds, ReloadsEverySecondOverlapping };

struct ProvenSiege {
  const char* name;
  Pool pool;
  int inFlight;
  bool waitsAsTold;
  bool skipsPending;
  std::vector<std::pair<double, Arrives>> arrivals;  // seconds after the guesser is where the row says
};

void PrintTo(const ProvenSiege& siege, std::ostream* out) { *out << siege.name; }

class RightPasscodesAtOnce : public WiFiGateUnderGuessing, public ::testing::WithParamInterface<ProvenSiege> {};

TEST_P(RightPasscodesAtOnce, ARightPasscodeGetsInWithinASecondWhateverTheGuesserDoes) {
  SKIP_UNDER_SANITIZERS() << "the waits are bounded by a second";
  const ProvenSiege siege = GetParam();
  const double patience = 10.0;
  setPasscode("2468", true);
  auto gate = std::make_shared<WiFiTransferAuth>();
  gate->passcodeProven(Settings::shared().passwordHash(), "2468");  // as the lock's prompt does
  auto server = start(gate);
  ASSERT_NE(server, nullptr);
  const uint16_t port = server->port();
  const double page = secondsPerAnswer(port, "2468");  // the page itself, before anyone guesses
  // Each arrival from an address of its own; a device's typo before the guessing.
  auto addressOf = [](size_t arrival) { return "127.2.1." + std::to_string(arrival + 1); };
  for (size_t i = 0; i < siege.arrivals.size(); ++i)
    if (siege.arrivals[i].second == Arrives::MistypesOnce) {
      const Outcome typo = sendUntilAnswered(port, addressOf(i), "1357", patience, addressOf(i));
      EXPECT_EQ(typo.status, 401) << "the typo is checked, and wrong";
    }
  Guesser guesser(port, siege.inFlight, siege.pool, siege.waitsAsTold, siege.skipsPending);
  const bool ready = waitFor(60, [&] {
    if (siege.pool == Pool::Unlimited) return guesser.requests() > WiFiTransferAuth::kMaxClients + 100;
    if (siege.waitsAsTold) return guesser.requests() > 254;  // its second round of addresses
    return guesser.addressesSlowed() == 254;
  });
  // The bound: a second, or on busy cores five times what the page took before the guessing or what a
  // request without a passcode (answered 401 at once) takes now. One that stays out waits minutes.
  const double bound = std::max(1.0, 5 * std::max(page, secondsPerAnswer(port, std::nullopt)));
  const auto readyAt = Clock::now();
  std::vector<Outcome> outcomes;
  for (size_t i = 0; i < siege.arrivals.size(); ++i) {
    const auto [at, kind] = siege.arrivals[i];
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, at - secondsSince(readyAt))));
    const std::string address = addressOf(i);
    switch (kind) {
      case Arrives::Newcomer:
      case Arrives::MistypesOnce:
        outcomes.push_back(sendUntilAnswered(port, address, "2468", patience, address));
        break;
      case Arrives::ReloadsEveryTenSeconds:
        outcomes.push_back(reloadEvery(port, address, "2468", 10, false, patience));
        break;
      case Arrives::ReloadsEverySecondOverlapping:
        outcomes.push_back(reloadEvery(port, address, "2468", 1, true, patience));
        break;
    }
  }
  guesser.stop();
  server->stop();
  ASSERT_TRUE(ready) << "the guesser never got where the row says (" << guesser.requests() << " requests, "
                     << guesser.wrong() << " answered 401, " << guesser.addressesSlowed() << " addresses answered 429)";
  for (size_t i = 0; i < outcomes.size(); ++i) {
    std::printf("%s: arrival %zu at %.0f s answered %d after %.2f s (%d answers 429; bound %.2f s)\n", siege.name,
                i + 1, siege.arrivals[i].first, outcomes[i].status, outcomes[i].waited, outcomes[i].slowed, bound);
    EXPECT_EQ(outcomes[i].status, 200) << "arrival " << i + 1 << " not let in within " << patience << " s";
    EXPECT_LE(outcomes[i].waited, bound) << "arrival " << i + 1;
  }
  std::printf("%s: the guesser sent %u requests, %d answered 401, %d answered 429\n", siege.name, guesser.requests(),
              guesser.wrong(), guesser.slowed());
  EXPECT_EQ(guesser.other(), 0) << "every guess is answered 401 or 429";
}

INSTANTIATE_TEST_SUITE_P(
    , RightPasscodesAtOnce,
    ::testing::Values(
        ProvenSiege{"Slash24_8InFlight_AllHeld", Pool::Slash24, 8, false, true,
                    {{3, Arrives::Newcomer}, {10, Arrives::MistypesOnce}, {30, Arrives::Newcomer}}},
        ProvenSiege{"Slash24_16InFlight_AllHeld", Pool::Slash24, 16, false, true,
                    {{3, Arrives::Newcomer}, {10, Arrives::MistypesOnce}, {30, Arrives::Newcomer}}},
        ProvenSiege{"Slash24_16InFlight_SecondRound", Pool::Slash24, 16, true, false, {{0, Arrives::MistypesOnce}}},
        ProvenSiege{"Unlimited_16InFlight_BeyondMemory", Pool::Unlimited, 16, false, false,
                    {{0, Arrives::ReloadsEveryTenSeconds}, {1, Arrives::ReloadsEverySecondOverlapping}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Six addresses guess, each sending a new wrong passcode as soon as it is answered and coming back
// 50 ms after a 429, until the budget holds them (a 429 telling them to wait minutes). Then a device
// that mistypes once gets in with its next passcode, the right one, within seconds. A second device
// that mistypes twice is held by the budget like the guessers: its right passcode is answered 429.
TEST_F(WiFiGateUnderGuessing, ADeviceThatMistypedOnceGetsInWithItsNextPasscodeWhileSixAddressesGuess) {
  SKIP_UNDER_SANITIZERS() << "the device's wait is bounded by the hash's time";
  setPasscode("2468", true);
  const double hash = secondsPerHash();
  const double bound = std::max(5.0, 12 * hash);
  auto gate = std::make_shared<WiFiTransferAuth>();
  auto server = start(gate);
  ASSERT_NE(server, nullptr);
  const uint16_t port = server->port();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, other{0}, longestRetry{0};
  std::vector<std::thread> guessers;
  for (int a = 1; a <= 6; ++a)
    guessers.emplace_back([&, a] {
      testsupport::LoopbackClient client("127.5.0." + std::to_string(a), port);
      for (int guess = 0; !stop; ++guess) {
        const auto answer = client.request("/", 30, authorization(std::to_string(a) + "-" + std::to_string(guess)));
        if (answer && answer->status == 401) {
          ++wrong;
        } else if (answer && answer->status == 429) {
          longestRetry = std::max(longestRetry.load(), retryAfter(*answer));
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } else if (!stop) {
          ++other;
        }
      }
    });
  const bool held = waitFor(120, [&] { return longestRetry >= 60; });
  Outcome mistyped, right, twice[2];
  std::optional<testsupport::HTTPAnswer> afterTwice;
  if (held) {
    mistyped = sendUntilAnswered(port, "127.6.0.1", "1357", bound);
    right = sendUntilAnswered(port, "127.6.0.1", "2468", bound + 1);
    // Another user name: the first device's credential, which passed, would be let in at once.
    for (int i = 0; i < 2; ++i)
      twice[i] = sendUntilAnswered(port, "127.6.0.2", "975" + std::to_string(i), bound, "phone");
    afterTwice = testsupport::LoopbackClient("127.6.0.2", port).request("/", 30, authorization("2468", "phone"));
  }
  stop = true;
  for (auto& t : guessers) t.join();
  server->stop();
  ASSERT_TRUE(held) << "the budget never held the guessers (" << wrong << " wrong passcodes hashed)";
  std::printf("six addresses: %d wrong passcodes hashed; a device that mistyped once answered %d after %.2f s, then "
              "%d after %.2f s (%d answers 429; a hash %.2f s)\n",
              wrong.load(), mistyped.status, mistyped.waited, right.status, right.waited, right.slowed, hash);
  EXPECT_EQ(mistyped.status, 401);
  EXPECT_EQ(right.status, 200) << "the device that mistyped once was not let in within " << bound << " s";
  EXPECT_LE(right.waited, bound);
  EXPECT_EQ(twice[0].status, 401);
  EXPECT_EQ(twice[1].status, 401) << "an address's second wrong passcode is hashed, whatever the budget";
  ASSERT_TRUE(afterTwice);
  EXPECT_EQ(afterTwice->status, 429) << "after two wrong passcodes the budget holds the address";
  EXPECT_GE(retryAfter(*afterTwice), 60);
  EXPECT_EQ(other, 0) << "every guess is answered 401 or 429";
}

// The transfer is opened, closed and opened again on another port with the application's one gate.
// In the first opening a device's right passcode passes and four addresses guess until the budget
// holds them all: each address's first wrong passcode and the budget's twelve are hashed. In the
// second, none of theirs is hashed, the device gets in unhashed, and a new address still gets its
// two, the budget spent as it is.
// Once the passcode changes, all of that is forgotten.
TEST_F(WiFiGateUnderGuessing, WhatIsHashedAcrossTwoOpeningsOfTheTransfer) {
  setPasscode("2468", false);
  auto gate = std::make_shared<WiFiTransferAuth>();
  std::atomic<int> hashed{0};
  gate->setCheckForTesting([&hashed](const std::string& hash, const std::string& passcode) {
    ++hashed;
    return Settings::passcodeMatchesHash(hash, passcode);
  });
  struct Opening {
    int deviceStatus = 0;
    int hashedForDevice = 0;
    int guessesHashed = 0;   // 401 answers to the guessers
    int guessesHeld = 0;     // their addresses answered 429 with a wait of a minute or more
    int newcomerHashed = 0;  // 401 answers to a new address that guesses
  };
  // Guesses from `addresses` in turn until each is told to wait a minute or more (its own short pauses
  // are waited out); the number of 401 answers.
  auto guessUntilHeld = [](uint16_t port, const std::vector<std::string>& addresses, int* held) {
    int hashedWrong = 0, guess = 0;
    std::vector<bool> isHeld(addresses.size(), false);
    const auto start = Clock::now();
    while (std::count(isHeld.begin(), isHeld.end(), true) < std::ptrdiff_t(addresses.size()) &&
           secondsSince(start) < 60) {
      for (size_t i = 0; i < addresses.size(); ++i) {
        if (isHeld[i]) continue;
        testsupport::LoopbackClient client(addresses[i], port);
        const auto answer = client.request("/", 10, authorization("guess-" + std::to_string(guess++)));
        if (answer && answer->status == 401) ++hashedWrong;
        if (answer && answer->status == 429 && retryAfter(*answer) >= 60) isHeld[i] = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *held = int(std::count(isHeld.begin(), isHeld.end(), true));
    return hashedWrong;
  };
  const std::vector<std::string> guessers = {"127.7.0.1", "127.7.0.2", "127.7.0.3", "127.7.0.4"};
  auto open = [&](const std::string& newcomer) {
    Opening o;
    auto server = start(gate);
    if (!server) return o;
    const int before = hashed;
    o.deviceStatus = sendUntilAnswered(server->port(), "127.7.1.1", "2468", 10).status;
    o.hashedForDevice = hashed - before;
    o.guessesHashed = guessUntilHeld(server->port(), guessers, &o.guessesHeld);
    int newcomerHeld = 0;
    o.newcomerHashed = guessUntilHeld(server->port(), {newcomer}, &newcomerHeld);
    server->stop();
    return o;
  };
  const Opening first = open("127.7.2.1");
  const Opening second = open("127.7.2.2");
  for (const auto& [name, o] : {std::pair{"first", first}, std::pair{"second", second}})
    std::printf("%s opening: the device answered %d with %d hashed; the four guessers' wrong passcodes hashed: %d; a "
                "new address's: %d\n",
                name, o.deviceStatus, o.hashedForDevice, o.guessesHashed, o.newcomerHashed);
  EXPECT_EQ(first.deviceStatus, 200);
  EXPECT_EQ(first.hashedForDevice, 1);
  // Their first ones, then the budget's twelve, which their second ones take from.
  EXPECT_EQ(first.guessesHashed, 4 + WiFiTransferAuth::kBudgetBurst);
  EXPECT_EQ(first.guessesHeld, 4);
  EXPECT_EQ(first.newcomerHashed, 2);
  EXPECT_EQ(second.deviceStatus, 200);
  EXPECT_EQ(second.hashedForDevice, 0) << "a credential that passed is not hashed again";
  EXPECT_EQ(second.guessesHashed, 0) << "the guessers start nothing afresh";
  EXPECT_EQ(second.guessesHeld, 4);
  EXPECT_EQ(second.newcomerHashed, 2) << "a new address gets its two, however the budget stands";

  // A new passcode: what passed and what was guessed count no more.
  setPasscode("1357", false);
  const Opening third = open("127.7.2.3");
  EXPECT_EQ(third.deviceStatus, 401) << "the old passcode's credential is hashed again, and is wrong";
  EXPECT_EQ(third.guessesHashed, 4 + WiFiTransferAuth::kBudgetBurst) << "the guessers start afresh";
}

}  // namespace
