#pragma once
// The passcode gate of the Wi-Fi pages: with a passcode set, a request needs HTTP basic
// authentication with that passcode (any user name).
//
// A new credential is checked against the stored passcode hash, which costs tens of MiB and a
// fraction of a second, so guessing is made slow and cannot exhaust the machine:
// - at most one credential is hashed at a time, whatever the number of clients;
// - a client (one remote address) has at most one credential waiting or being hashed; another one it
//   sends meanwhile is answered 429 at once;
// - wrong passcodes are held back by three schedules of the same form: kFreeFailures wrong ones
//   free, then each further one starts a pause twice as long as the last (1 s, 2 s, 4 s, ... at most
//   kLongestPause) during which the credentials the schedule holds are answered 429 with
//   Retry-After and are not hashed; a schedule starts anew after kForgetAfter without a wrong one:
//   - each client's own, counting its wrong passcodes;
//   - the budget, counting every wrong passcode from any client: it holds every client that has sent
//     a wrong one, or that sent a different credential before the Retry-After it was given (a client
//     that guesses as fast as it is answered);
//   - the newcomers', counting the wrong passcodes of the clients it holds: those the budget does not.
//   Every hash of a wrong passcode is allowed by the budget or by the newcomers' schedule, each of
//   which allows no more than one client alone gets from its own: from any number of addresses, in
//   any pattern, at most twice as many wrong passcodes are hashed as from one. A newcomer is held only
//   by the newcomers' pause, which grows only with wrong passcodes from addresses that never guessed
//   before and waited as told (one each): while addresses guess as fast as they are answered it stays
//   short, and an honest newcomer gets in within seconds. A guesser that instead uses each of many
//   addresses once, waiting as told, lengthens it (up to kLongestPause), and newcomers wait that long:
//   a newcomer cannot be told from a guesser's fresh address, and the bound on guessing comes first.
// - of the credentials waiting for the hash, the one from the client with the fewest wrong ones and
//   429 answers goes first (ties in arrival order), so an honest client is not queued behind the
//   credentials of clients that guess;
// - at most kLineLength credentials wait, so that waiting never takes all of the server's threads
//   (the rest keep answering): a newcomer with fewer marks than the worst in line takes its place
//   (that one is answered 429), any other is answered 429 at once.
// A credential that passed is remembered, and not hashed again, until the stored passcode changes: its
// client gets in at once, whatever the schedules.
// Clients are remembered for kForgetAfter after their last request, at most kMaxClients of them: a
// new client takes the place of the one seen longest ago, preferring one that never guessed (the
// budget keeps what they guessed).
//
// Threads: any (the server's worker threads); one mutex guards the state, never held while hashing.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/services/HTTPServer.h"

class WiFiTransferAuth {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether `passcode` matches `hash` (the stored passcode hash); runs on a server thread.
  using Check = std::function<bool(const std::string& hash, const std::string& passcode)>;

  static constexpr int kFreeFailures = 3;
  static constexpr std::chrono::seconds kLongestPause{300};
  static constexpr std::chrono::minutes kForgetAfter{10};
  static constexpr size_t kMaxClients = 4096;
  static constexpr size_t kLineLength = 4;

  enum class Verdict { Allowed, Refused, SlowDown };
  struct Answer {
    Verdict verdict = Verdict::Refused;
    int retryAfter = 0;  // seconds, with SlowDown
  };

  // The gate's answer for one request's Authorization header, sent from `client`.
  Answer check(const std::optional<std::string>& authorization, const std::string& client);
  // The response for a request the gate does not let through (401 or 429), or nullopt to serve it.
  std::optional<HTTPResponse> refusal(const HTTPRequest& request);

  // Replaces the hash check (tests); null restores Settings::passcodeMatchesHash.
  void setCheckForTesting(Check check);
  // Replaces the clock the pauses are measured with (tests); null restores the steady clock.
  void setClockForTesting(std::function<Clock::time_point()> now);
  // How many credentials were hashed at once at most, and in all (tests and benchmarks).
  int mostConcurrentChecks() const;
  int checksMade() const;
  // How many credentials wait for their turn to be hashed (tests).
  size_t waitingChecks() const;

 private:
  // kFreeFailures wrong passcodes free, then a pause after each, doubling up to kLongestPause.
  struct Backoff {
    int failures = 0;
    Clock::duration pause{};
    Clock::time_point shutUntil{};
    Clock::time_point lastFailure{};
    void fail(Clock::time_point now);
    bool holds(Clock::time_point now) const { return now < shutUntil; }
    // Starts anew after kForgetAfter without a wrong passcode.
    void calm(Clock::time_point now);
  };
  struct Client {
    Backoff own;
    int slowed = 0;        // 429 answers since its last success
    bool pending = false;  // a credential of this client waits or is hashed
    bool impatient = false;  // sent another credential before the Retry-After it was given
    Clock::time_point toldToWaitUntil{};
    size_t toldToWaitWith = 0;  // std::hash of the credential that was told to wait
    Clock::time_point lastSeen{};
  };
  struct Waiting {
    std::string client;
    uint64_t arrival;
  };

  // The schedule across clients that holds `client`: the budget, or the newcomers' for a client that
  // never sent a wrong passcode and waited as told.
  Backoff& scheduleOf(const Client& client);
  // Whether the passcode matched once its turn came; nullopt when it lost its place in line or its
  // schedule across clients began a pause while it waited. `newcomer`: the newcomers' schedule let it
  // be hashed (it counts the passcode if wrong, whatever the client sends meanwhile).
  std::optional<bool> hashOnce(const std::string& hash, const std::string& passcode, const std::string& client,
                               uint64_t ticket, std::unique_lock<std::mutex>& lock, bool& newcomer);
  // Whether a credential of `client` may join the line (making room when it has fewer marks).
  bool admit(const std::string& client);
  int marksOf(const std::string& client) const;
  // The arrival of the waiting credential that goes next.
  uint64_t nextInLine() const;
  // A 429 answer telling the client to come back once `until` has passed (in 1 s at least); it keeps
  // `credential`, the one told to wait.
  Answer wait(Client& client, Clock::time_point until, Clock::time_point now, size_t credential);
  void forgetIdleClients(Clock::time_point now);
  // Makes room for one more client when kMaxClients are remembered; false when every one is pending.
  bool makeRoom();

  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::map<std::string, Client> clients_;
  std::vector<Waiting> waiting_;
  std::set<uint64_t> evicted_;  // arrivals that lost their place and are yet to be told
  bool hashing_ = false;
  uint64_t nextArrival_ = 0;
  std::string verifiedFor_;  // the stored hash that verified_ was made against
  std::set<std::string> verified_;
  Check check_;
  std::function<Clock::time_point()> now_;
  Backoff budget_;      // every wrong passcode
  Backoff newcomers_;   // wrong passcodes of clients the budget does not hold
  int concurrent_ = 0;
  int mostConcurrent_ = 0;
  int checks_ = 0;
};
