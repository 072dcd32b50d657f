#include "shell/wifi/WiFiTransferAuth.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "library/Settings.h"
#include "platform/foundation/NSLocalizedString.h"

namespace {

std::string base64Decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, buffer = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = value(c);
    if (v < 0) return {};
    buffer = ((buffer << 6) | v) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// The passcode of a "Basic" Authorization value (the part after the first ':'), or nullopt.
std::optional<std::string> passcodeOf(const std::optional<std::string>& authorization) {
  const std::string prefix = "basic ";
  if (!authorization || authorization->size() <= prefix.size()) return std::nullopt;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>((*authorization)[i])) != prefix[i]) return std::nullopt;
  const std::string credential = base64Decode(authorization->substr(prefix.size()));
  const auto colon = credential.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return credential.substr(colon + 1);
}

HTTPResponse textResponse(int status, const std::string& text) {
  HTTPResponse response;
  response.status = status;
  response.contentType = "text/plain; charset=utf-8";
  response.body.assign(text.begin(), text.end());
  return response;
}

// What a held client reads: its passcode was not checked, and in how many minutes to try again.
std::string notCheckedText(int retryAfter) {
  if (retryAfter < 60) return NSLocalizedString("WiFiNotCheckedSoon");
  const int minutes = (retryAfter + 59) / 60;
  if (minutes == 1) return NSLocalizedString("WiFiNotCheckedOneMinute");
  return NSLocalizedStringWithFormat("WiFiNotCheckedMinutesFormat", std::to_string(minutes));
}

}  // namespace

void WiFiTransferAuth::Backoff::fail(Clock::time_point now) {
  if (++failures <= kFreeFailures) return;
  pause = pause == Clock::duration{} ? std::chrono::seconds(1) : std::min<Clock::duration>(pause * 2, kLongestPause);
  shutUntil = now + pause;
}

void WiFiTransferAuth::Budget::refill(Clock::time_point now) {
  if (!started) {
    started = true;
    counted = now;
    return;
  }
  if (now <= counted) return;
  left = std::min<double>(kBudgetBurst, left + std::chrono::duration<double>(now - counted) / kLongestPause);
  counted = now;
}

WiFiTransferAuth::Clock::time_point WiFiTransferAuth::Budget::until() const {
  if (left >= 1) return counted;
  return counted + std::chrono::duration_cast<Clock::duration>(kLongestPause * (1 - left));
}

int WiFiTransferAuth::wrongFrom(const std::string& client) const {
  if (guessers_.size() >= kMaxGuessers) return 2;
  const auto found = guessers_.find(std::hash<std::string>{}(client));
  return found == guessers_.end() ? 0 : found->second;
}

bool WiFiTransferAuth::guessed(const std::string& client) const { return wrongFrom(client) > 0; }

void WiFiTransferAuth::forgetGuessing() {
  verifier_.forget();
  verified_.clear();
  guessers_.clear();
  budget_ = Budget{};
  for (auto& [address, record] : clients_) {
    record.own = Backoff{};
    record.slowed = 0;
  }
}

std::optional<WiFiTransferAuth::Clock::time_point> WiFiTransferAuth::heldUntil(const std::string& client,
                                                                               const Client* record,
                                                                               Clock::time_point now) {
  if (record && record->own.holds(now)) return record->own.shutUntil;
  if (wrongFrom(client) >= 2 && budget_.holds(now)) return budget_.until();
  return std::nullopt;
}

WiFiTransferAuth::Answer WiFiTransferAuth::check(const std::optional<std::string>& authorization,
                                                 const std::string& client) {
  const std::string hash = Settings::shared().passwordHash();
  if (hash.empty()) return {Verdict::Allowed};
  std::unique_lock lock(mutex_);
  followStoredHash(hash);
  if (authorization && verified_.count({client, *authorization})) {
    if (auto known = clients_.find(client); known != clients_.end() && !known->second.pending)
      known->second = Client::clean(known->second.lastSeen, known->second.since);
    return {Verdict::Allowed};
  }
  const std::optional<std::string> passcode = passcodeOf(authorization);
  if (!passcode) return {Verdict::Refused};

  const auto now = now_ ? now_() : Clock::now();
  if (verifier_.knows())
    if (const auto answer = checkAtOnce(*authorization, *passcode, client, now)) return *answer;
  // A wrong passcode, with the verifier known or not, waits in line for the hash's place as below.
  Client* known = recordOf(client, now);
  if (!known) return {Verdict::SlowDown, 1};
  Client& record = *known;  // never erased while pending
  record.lastSeen = now;
  // A second credential while the first waits (a reload, a retry) is no fault: no mark.
  if (record.pending) return wait(record, now, now, false);
  if (const auto until = heldUntil(client, &record, now)) return wait(record, *until, now, true);

  // A full line is no fault of the client: it keeps its standing. The line is full between two hashes
  // too, or credentials arriving then would join beyond it and hold more of the server's threads.
  if (!admit(client)) return wait(record, now, now, false);
  record.pending = true;
  const uint64_t ticket = nextArrival_++;
  const std::optional<bool> checked = hashOnce(hash, *passcode, client, ticket, lock);
  Client& after = clients_[client];
  after.pending = false;
  const auto answered = now_ ? now_() : Clock::now();
  after.lastSeen = answered;
  if (!checked) {  // lost its place to a cleaner client (no fault), or a schedule began holding it
    const auto held = heldUntil(client, &after, answered);
    return wait(after, held.value_or(answered), answered, held.has_value());
  }
  if (verifiedFor_ != hash) return {Verdict::Refused};  // the passcode changed while it was hashed
  if (*checked) {
    verified_.insert({client, *authorization});
    after = Client::clean(answered, after.since);
    return {Verdict::Allowed};
  }
  countWrong(client, after, answered);
  return {Verdict::Refused};
}

void WiFiTransferAuth::countWrong(const std::string& client, Client& record, Clock::time_point now) {
  // Its first wrong passcode makes it a guesser, its second is checked whatever the budget holds but
  // spends it, and from then on the budget holds it.
  const int before = wrongFrom(client);
  if (before >= 1) budget_.spend(now);
  if (before < 2) guessers_[std::hash<std::string>{}(client)] = static_cast<uint8_t>(before + 1);
  record.own.fail(now);
}

void WiFiTransferAuth::followStoredHash(const std::string& hash) {
  if (verifiedFor_ == hash) return;
  // The passcode changed: what passed, what was proven and what was guessed count no more, nor how
  // long the old hash took.
  forgetGuessing();
  lastHash_.reset();
  verifiedFor_ = hash;
  turn_.notify_all();  // a wrong passcode holding the hash's place for the old one holds it no more
}

WiFiTransferAuth::Client* WiFiTransferAuth::recordOf(const std::string& client, Clock::time_point now) {
  auto found = clients_.find(client);
  if (found == clients_.end()) {
    forgetIdleClients(now);
    if (clients_.size() >= kMaxClients && !makeRoom()) return nullptr;
    found = clients_.emplace(client, Client::clean(now, nextClient_++)).first;
  } else if (!found->second.pending && now - found->second.lastSeen > kForgetAfter && !found->second.own.holds(now)) {
    found->second = Client::clean(now, nextClient_++);  // forgotten, as if it had been swept
  }
  return &found->second;
}

std::optional<WiFiTransferAuth::Answer> WiFiTransferAuth::checkAtOnce(const std::string& authorization,
                                                                      const std::string& passcode,
                                                                      const std::string& client,
                                                                      Clock::time_point now) {
  // A held client is not checked at all. One the gate holds no record of is held only by the budget;
  // a right passcode from a client nothing holds needs no room in the gate's memory.
  Client* record = clients_.count(client) ? recordOf(client, now) : nullptr;
  if (const auto until = heldUntil(client, record, now)) {
    if (!record) record = recordOf(client, now);
    if (!record) return Answer{Verdict::SlowDown, 1};
    record->lastSeen = now;
    return wait(*record, *until, now, true);
  }
  if (verifier_.matches(passcode)) {
    verified_.insert({client, authorization});
    if (record && !record->pending) *record = Client::clean(now, record->since);
    if (record) record->lastSeen = now;
    return Answer{Verdict::Allowed};
  }
  return std::nullopt;
}

WiFiTransferAuth::Clock::duration WiFiTransferAuth::holdFor(const std::string& hash) const {
  return lastHash_ ? *lastHash_ : hashDurationEstimate(hash);
}

WiFiTransferAuth::Clock::duration WiFiTransferAuth::hashDurationEstimate(const std::string& hash) {
  unsigned long long kib = 0, passes = 0;
  const auto cost = hash.find("$m=");
  if (cost == std::string::npos || std::sscanf(hash.c_str() + cost, "$m=%llu,t=%llu", &kib, &passes) != 2)
    return kLongestHashEstimate;
  const double seconds = 4e-6 * static_cast<double>(kib) * static_cast<double>(passes);
  if (!(seconds < std::chrono::duration<double>(kLongestHashEstimate).count())) return kLongestHashEstimate;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void WiFiTransferAuth::passcodeProven(const std::string& hash, const std::string& passcode) {
  if (hash.empty() || hash != Settings::shared().passwordHash()) return;
  std::lock_guard lock(mutex_);
  followStoredHash(hash);
  if (!verifier_.knows()) verifier_.learn(passcode);
  turn_.notify_all();  // credentials waiting for the hash are answered from the verifier now
}

void WiFiTransferAuth::passcodeChanged() {
  const std::string hash = Settings::shared().passwordHash();
  std::lock_guard lock(mutex_);
  followStoredHash(hash);
}

std::optional<bool> WiFiTransferAuth::hashOnce(const std::string& hash, const std::string& passcode,
                                               const std::string& client, uint64_t ticket,
                                               std::unique_lock<std::mutex>& lock) {
  waiting_.push_back({client, ticket});
  // Once the verifier is known a right passcode leaves the line at once; a wrong one keeps its place.
  auto known = [&] { return verifier_.knows() && verifier_.matches(passcode); };
  turn_.wait(lock, [&] { return evicted_.count(ticket) || known() || (!hashing_ && nextInLine() == ticket); });
  if (evicted_.erase(ticket)) return std::nullopt;
  std::erase_if(waiting_, [&](const Waiting& w) { return w.arrival == ticket; });
  // A schedule may have begun holding it while it waited (the budget ran out): then it is not hashed.
  if (heldUntil(client, &clients_[client], now_ ? now_() : Clock::now())) {
    turn_.notify_all();
    return std::nullopt;
  }
  if (known()) {
    turn_.notify_all();
    return true;
  }
  hashing_ = true;
  lastKind_ = std::min(wrongFrom(client), 2);
  if (verifier_.knows()) {
    // A wrong passcode: it holds the hash's place for as long as a hash takes, and hashes nothing.
    const Clock::duration hold = holdFor(hash);
    if (hold_) {
      const auto holdForTesting = hold_;
      lock.unlock();
      holdForTesting(hold);
      lock.lock();
    } else {
      turn_.wait_until(lock, Clock::now() + hold, [&] { return verifiedFor_ != hash; });
    }
    hashing_ = false;
    turn_.notify_all();
    return false;
  }
  mostConcurrent_ = std::max(mostConcurrent_, ++concurrent_);
  ++checks_;
  Check check = check_ ? check_ : Check(&Settings::passcodeMatchesHash);
  const auto began = now_ ? now_() : Clock::now();
  lock.unlock();
  const bool match = check(hash, passcode);
  lock.lock();
  if (verifiedFor_ == hash) lastHash_ = (now_ ? now_() : Clock::now()) - began;
  --concurrent_;
  hashing_ = false;
  turn_.notify_all();
  return match;
}

int WiFiTransferAuth::marksOf(const std::string& client) const {
  auto it = clients_.find(client);
  const int known = it == clients_.end() ? 0 : it->second.own.failures + it->second.slowed;
  return known + (guessed(client) ? 1 : 0);
}

std::pair<int, uint64_t> WiFiTransferAuth::standingOf(const std::string& client) const {
  auto it = clients_.find(client);
  return {marksOf(client), it == clients_.end() ? nextClient_ : it->second.since};
}

bool WiFiTransferAuth::admit(const std::string& client) {
  if (waiting_.size() < kLineLength) return true;
  auto kindOf = [this](const std::string& c) { return std::min(wrongFrom(c), 2); };
  auto places = [&](int kind) {
    return std::count_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return kindOf(w.client) == kind; });
  };
  // Clients that never guessed and clients that guessed once each keep a place: the last one of its
  // kind in line loses it to no other kind, and the first one takes the place of the worst that may go.
  const int kind = kindOf(client);
  auto worst = waiting_.end();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    const int k = kindOf(it->client);
    if (k != 2 && k != kind && places(k) < 2) continue;
    if (worst == waiting_.end() || standingOf(worst->client) < standingOf(it->client)) worst = it;
  }
  const bool firstOfItsKind = kind < 2 && places(kind) == 0;
  if (worst == waiting_.end() || (!firstOfItsKind && !(standingOf(client) < standingOf(worst->client)))) return false;
  evicted_.insert(worst->arrival);
  waiting_.erase(worst);
  turn_.notify_all();
  return true;
}

uint64_t WiFiTransferAuth::nextInLine() const {
  // A client's standing changes while it waits (its other requests are answered 429), so the line
  // is ordered when the hash becomes free, not when a credential joins it. Among equal marks the
  // client first seen earlier goes first: a client that keeps finding the line full is not passed
  // by the addresses a guesser brings in after it. Clients that never guessed and clients that
  // guessed once take turns, so that neither a stream of new addresses nor a crowd of addresses
  // on their second guess keeps the other kind waiting.
  auto byStanding = [this](const Waiting& a, const Waiting& b) { return standingOf(a.client) < standingOf(b.client); };
  const auto best = std::min_element(waiting_.begin(), waiting_.end(), byStanding);
  if (best == waiting_.end()) return UINT64_MAX;
  if (lastKind_ < 2) {
    const Waiting* other = nullptr;
    for (const Waiting& w : waiting_)
      if (std::min(wrongFrom(w.client), 2) == 1 - lastKind_ && (!other || byStanding(w, *other))) other = &w;
    if (other) return other->arrival;
  }
  return best->arrival;
}

WiFiTransferAuth::Answer WiFiTransferAuth::wait(Client& client, Clock::time_point until, Clock::time_point now,
                                                bool marks) {
  const auto left = std::max<int64_t>(1, std::chrono::ceil<std::chrono::seconds>(until - now).count());
  if (marks) ++client.slowed;
  turn_.notify_all();  // the line's order may have changed: its new first must not sleep on
  return {Verdict::SlowDown, static_cast<int>(left)};
}

void WiFiTransferAuth::forgetIdleClients(Clock::time_point now) {
  std::erase_if(clients_, [&](const auto& entry) {
    const Client& c = entry.second;
    return !c.pending && now - c.lastSeen > kForgetAfter && !c.own.holds(now);
  });
}

bool WiFiTransferAuth::makeRoom() {
  // One that never guessed loses nothing by being forgotten; among equals, the one seen longest ago.
  auto oldest = clients_.end();
  auto rank = [this](const auto& entry) { return entry.second.own.failures > 0 || guessed(entry.first); };
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    if (it->second.pending) continue;
    if (oldest == clients_.end() || rank(*it) < rank(*oldest) ||
        (rank(*it) == rank(*oldest) && it->second.lastSeen < oldest->second.lastSeen))
      oldest = it;
  }
  if (oldest == clients_.end()) return false;
  clients_.erase(oldest);
  return true;
}

std::optional<HTTPResponse> WiFiTransferAuth::refusal(const HTTPRequest& request) {
  const Answer answer = check(request.authorization, request.remoteAddress);
  switch (answer.verdict) {
    case Verdict::Allowed:
      return std::nullopt;
    case Verdict::SlowDown: {
      HTTPResponse slow = textResponse(429, notCheckedText(answer.retryAfter) + "\n");
      slow.headers.emplace_back("Retry-After", std::to_string(answer.retryAfter));
      return slow;
    }
    case Verdict::Refused:
      break;
  }
  HTTPResponse denied = textResponse(401, "Passcode required\n");
  denied.headers.emplace_back("WWW-Authenticate", "Basic realm=\"Murmelio\", charset=\"UTF-8\"");
  return denied;
}

void WiFiTransferAuth::setCheckForTesting(Check check) {
  std::lock_guard lock(mutex_);
  check_ = std::move(check);
}

void WiFiTransferAuth::setClockForTesting(std::function<Clock::time_point()> now) {
  std::lock_guard lock(mutex_);
  now_ = std::move(now);
}

void WiFiTransferAuth::setHoldForTesting(std::function<void(Clock::duration)> hold) {
  std::lock_guard lock(mutex_);
  hold_ = std::move(hold);
}

int WiFiTransferAuth::mostConcurrentChecks() const {
  std::lock_guard lock(mutex_);
  return mostConcurrent_;
}

int WiFiTransferAuth::checksMade() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

size_t WiFiTransferAuth::waitingChecks() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}
