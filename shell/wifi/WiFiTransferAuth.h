#pragma once
// The passcode gate of the Wi-Fi pages: with a passcode set, a request needs HTTP basic
// authentication with that passcode (any user name).
//
// One gate serves the program's run: the application makes it and hands it to each server it starts,
// so what it knows (the budget, the guessers, the credentials that passed) outlives the Wi-Fi panel
// and changes of the port, and is forgotten only when the stored passcode changes.
//
// Once the passcode has been shown to match the stored hash in this run (typed at the lock, or set
// in the settings: passcodeProven), the gate keeps a fast keyed verifier of it (PasscodeVerifier):
// - a client that a schedule holds (below) is answered 429 and its credential is not checked at all,
//   so no address gets more guesses than with the hash;
// - any other client's right passcode gets in at once, whatever the line, the guessers or the
//   gate's memory hold: it never waits, not even for a credential waiting in line or being hashed;
// - any other client's wrong one goes the way it goes below: it takes its place in line (or is
//   answered 429, unmarked, when the line is full), and when its turn comes it holds the one place of
//   the hash for as long as a hash takes, without hashing (a timed wait, no CPU), then is answered 401
//   and counted as a hashed one. So guessers get their wrong passcodes answered no faster than the
//   hash would answer them, one at a time, however many addresses they use. How long a hash takes:
//   as long as the last hash of the stored passcode that the gate ran in this run, measured on its
//   clock; before it has run one, hashDurationEstimate of the stored hash's cost.
// A credential that passed is remembered either way (below). The verifier is wiped when the passcode
// changes or is turned off. Until the passcode is proven, the gate works as follows.
//
// A new credential is checked against the stored passcode hash, which costs tens of MiB and a
// fraction of a second, so guessing is made slow and cannot exhaust the machine:
// - at most one credential is hashed at a time, whatever the number of clients;
// - a client (one remote address) has at most one credential waiting or being hashed; another one it
//   sends meanwhile (a reload, a browser's retry) is answered 429 at once, with no mark against it;
// - an address that never sent a wrong passcode is held by no schedule: its credential is hashed as
//   soon as it is its turn. A device with the right passcode on a new address therefore gets in
//   whatever guessers do on other addresses, however long they have guessed;
// - an address that sent a wrong passcode is remembered as a guesser (at most kMaxGuessers of them,
//   until the passcode changes). Its next credential is still hashed whatever the others did, so a
//   device that mistyped once gets in with its next try. From its second wrong passcode on it is
//   held by two schedules, answered 429 with Retry-After and not hashed while either holds it:
//   - its own: kFreeFailures wrong passcodes free, then each further one starts a pause twice as long
//     as the last (1 s, 2 s, 4 s, ... at most kLongestPause), starting anew once the client is
//     forgotten (below); this one holds from the first wrong passcode on;
//   - the budget, shared by every guesser and spent by each wrong passcode after an address's first:
//     kBudgetBurst of them, and one more for each kLongestPause that passes (never more than
//     kBudgetBurst saved up). It never starts anew while the passcode stays, so neither quiet spells,
//     changing addresses nor closing and opening the Wi-Fi panel earn more.
//   The cost: each address gets two guesses in the program's run, its first and its second, then only
//   what the budget gives. A guesser holding a /24 gets 2 x 254 + 12 wrong passcodes hashed, then one
//   per kLongestPause (300 s); over any span T, at most kBudgetBurst + T / kLongestPause wrong
//   passcodes beyond each address's first two. In exchange no guesser, however patient or however
//   many addresses it takes, can keep a newcomer out, nor a device that mistyped once. A device that
//   mistyped twice is held by the budget with the guessers: while others keep it spent, its next
//   credential, the right one too, waits for the budget's next guess (up to kLongestPause, longer when
//   a guesser's credential takes that guess first); a credential that passed before is let in at once.
//   Once kMaxGuessers addresses are remembered, every further address is treated as one that mistyped
//   twice (the bound holds; newcomers then wait for the budget like everyone else).
// - of the credentials waiting for the hash, the one from the client with the fewest marks (wrong
//   passcodes, 429 answers while a schedule held it, and one for having guessed before) goes first, and
//   among equal marks the client first seen earlier, so a newcomer is not queued behind the
//   credentials of clients that guess, nor passed by the fresh addresses a guesser brings after it.
//   Clients that never guessed and clients that guessed once take turns: new addresses that a
//   guesser keeps bringing do not keep a device that mistyped once waiting, nor do a guesser's
//   addresses on their second guess keep a newcomer waiting;
// - at most kLineLength credentials wait, so that waiting never takes all of the server's threads
//   (the rest keep answering): a client standing better than the worst in line takes its place (that
//   one is answered 429), any other is answered 429 at once. Clients that never guessed and clients
//   that guessed once each keep a place: the only credential of its kind in line loses its place to
//   no client of another kind, and the first of its kind takes the place of the worst that may go.
//   Neither 429 is a mark: a full line is nobody's fault.
// A credential that passed is remembered with its client, and not hashed again, until the stored
// passcode changes: that client gets in with it at once, whatever the schedules; a client whose
// passcode passes starts a clean own schedule, but stays a guesser for the budget.
// Clients are remembered for kForgetAfter after their last request, at most kMaxClients of them: a
// new client takes the place of the one seen longest ago, preferring one that never guessed (the
// budget and the guessers' addresses are kept apart from them).
//
// Threads: any (the server's worker threads); one mutex guards the state, never held while hashing.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/services/HTTPServer.h"
#include "shell/wifi/PasscodeVerifier.h"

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
  static constexpr int kBudgetBurst = 12;
  static constexpr size_t kMaxGuessers = size_t(1) << 18;

  enum class Verdict { Allowed, Refused, SlowDown };
  struct Answer {
    Verdict verdict = Verdict::Refused;
    int retryAfter = 0;  // seconds, with SlowDown
  };

  // The gate's answer for one request's Authorization header, sent from `client`.
  Answer check(const std::optional<std::string>& authorization, const std::string& client);
  // The response for a request the gate does not let through (401 or 429), or nullopt to serve it.
  // A 429 page says that the passcode was not checked and in how many minutes to try again.
  std::optional<HTTPResponse> refusal(const HTTPRequest& request);

  // `passcode` was shown to match `hash` in this run (it opened the lock, or `hash` was just made from
  // it): from now on credentials are checked against a fast verifier of it. Ignored unless `hash` is
  // the stored passcode hash. Only the verifier is kept, never the passcode.
  void passcodeProven(const std::string& hash, const std::string& passcode);
  // The stored passcode changed or was turned off: the verifier and what the gate learned of the old
  // passcode are wiped now rather than at the next request.
  void passcodeChanged();

  // Replaces the hash check (tests); null restores Settings::passcodeMatchesHash.
  void setCheckForTesting(Check check);
  // Replaces the clock the pauses and the hashes are measured with (tests); null restores the steady clock.
  void setClockForTesting(std::function<Clock::time_point()> now);
  // Replaces the timed wait with which a wrong passcode, once the passcode is proven, holds the hash's
  // place for as long as a hash takes (tests): called with that duration, the gate's mutex released.
  // Null restores the wait on the steady clock.
  void setHoldForTesting(std::function<void(Clock::duration)> hold);
  // How long a hash at the cost `hash` (a stored passcode hash) names is taken to last before one was
  // measured: 4 microseconds for each KiB of memory and each pass (what a slow core takes; 0.52 s at the
  // cost the program stores), at most kLongestHashEstimate, which it is when `hash` names no cost.
  static Clock::duration hashDurationEstimate(const std::string& hash);
  static constexpr std::chrono::seconds kLongestHashEstimate{2};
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
    void fail(Clock::time_point now);
    bool holds(Clock::time_point now) const { return now < shutUntil; }
  };
  // kBudgetBurst wrong passcodes, then one for each kLongestPause that passes.
  struct Budget {
    double left = kBudgetBurst;
    Clock::time_point counted{};  // when `left` was last brought up to date
    bool started = false;
    void refill(Clock::time_point now);
    bool holds(Clock::time_point now) {
      refill(now);
      return left < 1;
    }
    // When the next wrong passcode may be hashed.
    Clock::time_point until() const;
    // Never below nothing: a guess hashed outside the budget (an address's second) takes what is left.
    void spend(Clock::time_point now) {
      refill(now);
      left = std::max(0.0, left - 1);
    }
  };
  struct Client {
    Backoff own;
    int slowed = 0;        // 429 answers since its last success
    bool pending = false;  // a credential of this client waits or is hashed
    Clock::time_point lastSeen{};
    uint64_t since = 0;  // when it was first seen (an order, not a time)
    // A record with nothing against it.
    static Client clean(Clock::time_point lastSeen, uint64_t since) {
      Client c;
      c.lastSeen = lastSeen;
      c.since = since;
      return c;
    }
  };
  struct Waiting {
    std::string client;
    uint64_t arrival;
  };

  // Whether `client` sent a wrong passcode before (or is treated so: kMaxGuessers are remembered).
  bool guessed(const std::string& client) const;
  // How many wrong passcodes `client` sent, 2 standing for two or more (or for kMaxGuessers reached).
  int wrongFrom(const std::string& client) const;
  // Forgets the guessers, the budget spent, the clients' schedules and the credentials that passed.
  void forgetGuessing();
  // The end of the pause that holds `client` (whose record is `record`, null when it has none) now,
  // or nullopt when none does.
  std::optional<Clock::time_point> heldUntil(const std::string& client, const Client* record, Clock::time_point now);
  // Forgets what the gate learned when the stored passcode is no longer `hash`.
  void followStoredHash(const std::string& hash);
  // The answer for `passcode` (of the credential `authorization`) from `client` with the verifier
  // known when it can be given at once (the client is held, or the passcode is right); nullopt for a
  // wrong one, which goes the way of a hashed one.
  std::optional<Answer> checkAtOnce(const std::string& authorization, const std::string& passcode,
                                    const std::string& client, Clock::time_point now);
  // How long a wrong passcode holds the hash's place once the passcode is proven (see the top).
  Clock::duration holdFor(const std::string& hash) const;
  // The record of `client`, made when it has none and made clean when it was idle long enough to be
  // forgotten; null when the gate's memory is full of pending ones.
  Client* recordOf(const std::string& client, Clock::time_point now);
  // Counts a wrong passcode of `client`: its own schedule, the guessers and the budget.
  void countWrong(const std::string& client, Client& record, Clock::time_point now);
  // Whether the passcode matched once its turn came (at once when the verifier knows it matches, even
  // before its turn; a wrong one with the verifier known holds the hash's place for holdFor() instead
  // of being hashed); nullopt when it lost its place in line or a schedule began holding its client
  // meanwhile.
  std::optional<bool> hashOnce(const std::string& hash, const std::string& passcode, const std::string& client,
                               uint64_t ticket, std::unique_lock<std::mutex>& lock);
  // Whether a credential of `client` may join the line (making room when it has fewer marks).
  bool admit(const std::string& client);
  int marksOf(const std::string& client) const;
  // A client's place in line: its marks, then when it was first seen; lower goes first.
  std::pair<int, uint64_t> standingOf(const std::string& client) const;
  // The arrival of the waiting credential that goes next.
  uint64_t nextInLine() const;
  // A 429 answer telling the client to come back once `until` has passed (in 1 s at least); a mark
  // against the client when `marks`.
  Answer wait(Client& client, Clock::time_point until, Clock::time_point now, bool marks);
  void forgetIdleClients(Clock::time_point now);
  // Makes room for one more client when kMaxClients are remembered; false when every one is pending.
  bool makeRoom();

  mutable std::mutex mutex_;
  std::condition_variable turn_;
  std::map<std::string, Client> clients_;
  std::vector<Waiting> waiting_;
  std::set<uint64_t> evicted_;  // arrivals that lost their place and are yet to be told
  bool hashing_ = false;
  int lastKind_ = 2;  // wrongFrom() of the client last hashed: 0 and 1 take turns
  uint64_t nextArrival_ = 0;
  uint64_t nextClient_ = 0;
  std::string verifiedFor_;  // the stored hash that verified_ was made against
  // Credentials that passed, with the client they passed from: another address sending one is checked
  // like any other credential, so a held address cannot try credentials against them.
  std::set<std::pair<std::string, std::string>> verified_;
  PasscodeVerifier verifier_;  // of the passcode that verifiedFor_ was made from, once proven in this run
  Check check_;
  std::function<Clock::time_point()> now_;
  std::function<void(Clock::duration)> hold_;
  std::optional<Clock::duration> lastHash_;  // how long the last hash of the stored passcode took
  Budget budget_;  // every wrong passcode of an address that guessed before
  // std::hash of each address that sent a wrong passcode: how many (1, or 2 for two or more).
  std::unordered_map<uint64_t, uint8_t> guessers_;
  int concurrent_ = 0;
  int mostConcurrent_ = 0;
  int checks_ = 0;
};
