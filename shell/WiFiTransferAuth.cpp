/*
 * Decides per HTTP request whether a Basic credential may pass, and throttles guesses. check keeps
 * per-client records (failures, slow-down marks, an escalating pause) and a shared failure count
 * with its own pause, guarded by mutex_; credentials that matched the current hash are remembered
 * and pass without hashing. Only one hash runs at a time: hashOnce queues attempts in waiting_,
 * nextInLine picks the waiter with the fewest marks, and admit may evict the worst waiter when the
 * line is full. refusal turns the verdict into 401 or 429.
 */
#include "shell/WiFiTransferAuth.h"

#include <algorithm>
#include <cctype>

#include "library/Settings.h"

namespace {

// Decodes standard base64 six bits at a time, emitting a byte each time eight bits are buffered.
// It stops at the first '=' and returns an empty string on any other character outside the
// alphabet, whitespace included. For example, "YTpi" gives "a:b".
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
  // The value must be longer than "basic " and begin with it in any letter case. The user part is
  // ignored, and the passcode may itself contain ':' because only the first colon splits.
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

}  // namespace

WiFiTransferAuth::Answer WiFiTransferAuth::check(const std::optional<std::string>& authorization,
                                                 const std::string& client) {
  // An empty stored hash means no passcode is set, so every request passes without taking the
  // lock.
  const std::string hash = Settings::shared().passwordHash();
  if (hash.empty()) return {Verdict::Allowed};
  std::unique_lock lock(mutex_);
  if (verifiedFor_ != hash) {  // the passcode changed: what passed before does not any more
    verified_.clear();
    verifiedFor_ = hash;
  }
  // The cache is keyed by the whole header value, so the same passcode under another user name is
  // hashed again.
  if (authorization && verified_.count(*authorization)) {
    if (auto known = clients_.find(client); known != clients_.end()) {  // a clean record again
      known->second.failures = 0;
      known->second.slowed = 0;
      known->second.pause = {};
      known->second.shutUntil = {};
    }
    return {Verdict::Allowed};
  }
  const std::optional<std::string> passcode = passcodeOf(authorization);
  if (!passcode) return {Verdict::Refused};

  const auto now = now_ ? now_() : Clock::now();
  forgetIdleClients(now);
  // A new client arriving with the table full evicts the least recently seen non-pending record.
  // If every record is pending, it gets a 1-second 429 instead.
  if (!clients_.count(client) && clients_.size() >= kMaxClients && !makeRoom()) return {Verdict::SlowDown, 1};
  Client& record = clients_[client];  // never erased while pending
  record.lastSeen = now;
  // Rounding up, with a floor of 1, keeps Retry-After at least 1: 0.2 s left gives 1, and 2.1 s
  // gives 3.
  if (now < record.shutUntil) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(record.shutUntil - now);
    return slowDown(record, static_cast<int>(std::max<int64_t>(1, left.count())));
  }
  // A client already waiting for a hash gets 429 for further attempts rather than a second place
  // in line.
  if (record.pending) return slowDown(record, 1);
  if (now - lastGlobalFailure_ > kGlobalCalm) {
    globalFailures_ = 0;
    globalPause_ = {};
  }
  if (now < globalShutUntil_) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(globalShutUntil_ - now);
    return slowDown(record, static_cast<int>(std::max<int64_t>(1, left.count())));
  }

  if (hashing_ && !admit(client)) return slowDown(record, 1);
  record.pending = true;
  const uint64_t ticket = nextArrival_++;
  const std::optional<bool> checked = hashOnce(hash, *passcode, client, ticket, lock);
  Client& after = clients_[client];
  after.pending = false;
  after.lastSeen = now_ ? now_() : Clock::now();
  // nullopt means the attempt was evicted from the line or stopped by a shared pause, so it is
  // answered 429 with no verdict.
  if (!checked) return slowDown(after, 1);
  const bool match = *checked;
  if (match) {
    // Stored only if the hash is unchanged since hashing began, so a credential for a replaced
    // passcode is not remembered.
    if (verifiedFor_ == hash) verified_.insert(*authorization);
    after.failures = 0;
    after.slowed = 0;
    after.pause = {};
    return {Verdict::Allowed};
  }
  // Past kFreeFailures, the client's own pause doubles from 1 s up to kLongestPause (1, 2, 4, 8 s,
  // ...). These failures return before the shared count is touched.
  if (++after.failures > kFreeFailures) {
    after.pause = after.pause == Clock::duration{} ? std::chrono::seconds(1)
                                                    : std::min<Clock::duration>(after.pause * 2, kLongestPause);
    after.shutUntil = after.lastSeen + after.pause;
    return {Verdict::Refused};  // its own pauses slow it down already
  }
  lastGlobalFailure_ = after.lastSeen;
  // Only failures within a client's free allowance feed the shared count, whose pause grows the
  // same way up to kLongestGlobalPause.
  if (++globalFailures_ > kFreeFailures) {
    globalPause_ = globalPause_ == Clock::duration{} ? std::chrono::seconds(1)
                                                      : std::min<Clock::duration>(globalPause_ * 2, kLongestGlobalPause);
    globalShutUntil_ = after.lastSeen + globalPause_;
  }
  return {Verdict::Refused};
}

std::optional<bool> WiFiTransferAuth::hashOnce(const std::string& hash, const std::string& passcode,
                                               const std::string& client, uint64_t ticket,
                                               std::unique_lock<std::mutex>& lock) {
  waiting_.push_back({client, ticket});
  // Woken by notify_all from slowDown, admit and finished hashes. It proceeds when evicted, or
  // when no hash runs and it is the one nextInLine chooses.
  turn_.wait(lock, [&] { return evicted_.count(ticket) || (!hashing_ && nextInLine() == ticket); });
  if (evicted_.erase(ticket)) return std::nullopt;
  std::erase_if(waiting_, [&](const Waiting& w) { return w.arrival == ticket; });
  // A pause across clients may have begun while it waited: those in line are not hashed either.
  if ((now_ ? now_() : Clock::now()) < globalShutUntil_) {
    turn_.notify_all();
    return std::nullopt;
  }
  hashing_ = true;
  mostConcurrent_ = std::max(mostConcurrent_, ++concurrent_);
  ++checks_;
  // The check runs with the lock released so other requests are answered meanwhile; hashing_ still
  // limits hashing to one at a time.
  Check check = check_ ? check_ : Check(&Settings::passcodeMatchesHash);
  lock.unlock();
  const bool match = check(hash, passcode);
  lock.lock();
  --concurrent_;
  hashing_ = false;
  turn_.notify_all();
  return match;
}

int WiFiTransferAuth::marksOf(const std::string& client) const {
  auto it = clients_.find(client);
  return it == clients_.end() ? 0 : it->second.failures + it->second.slowed;
}

// Admits while the line is shorter than kLineLength. Otherwise the newcomer replaces the worst
// waiter only when it has strictly fewer marks, and that waiter's hashOnce then returns nullopt.
bool WiFiTransferAuth::admit(const std::string& client) {
  if (waiting_.size() < kLineLength) return true;
  // The worst in line: the most marks, the latest among equals.
  auto worst = waiting_.begin();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    const int marks = marksOf(it->client), worstMarks = marksOf(worst->client);
    if (marks > worstMarks || (marks == worstMarks && it->arrival > worst->arrival)) worst = it;
  }
  if (marksOf(client) >= marksOf(worst->client)) return false;
  evicted_.insert(worst->arrival);
  waiting_.erase(worst);
  turn_.notify_all();
  return true;
}

uint64_t WiFiTransferAuth::nextInLine() const {
  // A client's standing changes while it waits (its other requests are answered 429), so the line
  // is ordered when the hash becomes free, not when a credential joins it.
  const Waiting* best = nullptr;
  int bestMarks = 0;
  for (const Waiting& w : waiting_) {
    const int marks = marksOf(w.client);
    if (!best || marks < bestMarks || (marks == bestMarks && w.arrival < best->arrival)) {
      best = &w;
      bestMarks = marks;
    }
  }
  return best ? best->arrival : UINT64_MAX;
}

WiFiTransferAuth::Answer WiFiTransferAuth::slowDown(Client& client, int seconds) {
  ++client.slowed;
  turn_.notify_all();  // the line's order may have changed: its new first must not sleep on
  return {Verdict::SlowDown, seconds};
}

// Drops records idle longer than kForgetAfter, but never one that is pending or still paused.
void WiFiTransferAuth::forgetIdleClients(Clock::time_point now) {
  std::erase_if(clients_, [&](const auto& entry) {
    const Client& c = entry.second;
    return !c.pending && now - c.lastSeen > kForgetAfter && now >= c.shutUntil;
  });
}

bool WiFiTransferAuth::makeRoom() {
  auto oldest = clients_.end();
  for (auto it = clients_.begin(); it != clients_.end(); ++it)
    if (!it->second.pending && (oldest == clients_.end() || it->second.lastSeen < oldest->second.lastSeen)) oldest = it;
  if (oldest == clients_.end()) return false;
  clients_.erase(oldest);
  return true;
}

// nullopt lets the request through. Otherwise it returns a 429 with Retry-After in seconds, or a
// 401 asking for Basic credentials.
std::optional<HTTPResponse> WiFiTransferAuth::refusal(const HTTPRequest& request) {
  const Answer answer = check(request.authorization, request.remoteAddress);
  switch (answer.verdict) {
    case Verdict::Allowed:
      return std::nullopt;
    case Verdict::SlowDown: {
      HTTPResponse slow = textResponse(429, "Too many attempts: try again later\n");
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
