/*
 * Follows the desktop's text scaling factor from the settings portal, on a connection that one bus
 * thread owns. start() opens the connection, subscribes to SettingChanged and sends the first
 * asynchronous read before the thread runs. The thread then only dispatches replies and signals,
 * and State::deliver posts each valid factor to the main queue. State is shared by the object and
 * the thread, while queued deliveries hold it only weakly. stop() raises quit, wakes the thread
 * through the eventfd, joins it and only then closes the connection, so the bus is never used from
 * two threads at once.
 */
#include "platform/services/DesktopTextScale.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/PollTimeout.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr uint64_t kCallTimeoutUs = 10'000'000;

// Accepts an errno value of either sign: -5 and 5 give the same text.
std::string errorText(int r) { return std::strerror(r < 0 ? -r : r); }

// The double inside a variant; the older Read method wraps the value in a second variant.
std::optional<double> readFactor(sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents) return std::nullopt;
  if (sd_bus_message_enter_container(m, 'v', contents) < 0) return std::nullopt;
  std::optional<double> value;
  if (std::strcmp(contents, "v") == 0) {
    value = readFactor(m);
  } else if (std::strcmp(contents, "d") == 0) {
    double d = 0;
    if (sd_bus_message_read(m, "d", &d) >= 0) value = d;
  }
  sd_bus_message_exit_container(m);
  // The desktop keeps the factor between 0.5 and 3; anything else is not a text size.
  if (value && (!std::isfinite(*value) || *value <= 0)) return std::nullopt;
  return value;
}

}  // namespace

struct DesktopTextScale::State {
  // Lets deliver give the main queue only a weak reference, so a queued factor neither keeps State
  // alive nor reaches a destroyed one.
  std::weak_ptr<State> self;
  Handler handler;
  sd_bus* bus = nullptr;
  int wakeFd = -1;
  std::atomic<bool> quit{false};
  bool stopped = false;     // main thread only: no handler runs once set
  bool triedRead = false;   // bus thread: the older Read was asked after ReadOne failed

  ~State() {
    if (wakeFd >= 0) close(wakeFd);
  }

  // Adds 1 to the eventfd counter so that a blocked poll in runBus returns.
  void wake() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
  }

  // Bus thread: hands a learnt factor to the main queue.
  void deliver(double factor) {
    dispatch_async_main([weak = self, factor] {
      auto s = weak.lock();
      if (s && !s->stopped && s->handler) s->handler(factor);
    });
  }

  bool ask(const char* method);
};

namespace {

// An UnknownMethod error triggers one retry with Read, and triedRead keeps a second failure from
// asking again. Any other error, or a failed retry, leaves the handler uncalled with one log line.
int onReply(sd_bus_message* reply, void* data, sd_bus_error*) {
  auto* s = static_cast<DesktopTextScale::State*>(data);
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    const sd_bus_error* e = sd_bus_message_get_error(reply);
    const bool unknownMethod = e && e->name && std::strcmp(e->name, SD_BUS_ERROR_UNKNOWN_METHOD) == 0;
    // Portals before version 2 have only Read.
    if (unknownMethod && !s->triedRead) {
      s->triedRead = true;
      if (s->ask("Read")) return 0;
    }
    NSLog("The desktop's text size is not known (%@); the default size stays",
          std::string(e && e->message ? e->message : "no settings portal"));
    return 0;
  }
  if (auto factor = readFactor(reply))
    s->deliver(*factor);
  else
    NSLog("The settings portal answered no text size; the default size stays");
  return 0;
}

// The signal carries namespace, key and value. Other settings are ignored, and readFactor reads
// the value that follows the two strings.
int onSettingChanged(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* s = static_cast<DesktopTextScale::State*>(data);
  const char* ns = nullptr;
  const char* key = nullptr;
  if (sd_bus_message_read(m, "ss", &ns, &key) < 0 || !ns || !key) return 0;
  if (std::strcmp(ns, DesktopTextScale::kNamespace) != 0 || std::strcmp(key, DesktopTextScale::kKey) != 0) return 0;
  if (auto factor = readFactor(m)) s->deliver(*factor);
  return 0;
}

// Answers and signals until told to quit or the connection is lost.
void runBus(DesktopTextScale::State& s) {
  sd_bus* bus = s.bus;
  for (;;) {
    int r;
    do r = sd_bus_process(bus, nullptr);
    while (r > 0 && !s.quit);
    if (r < 0) {
      NSLog("Lost the session bus (%@); the text size no longer follows the desktop", errorText(r));
      return;
    }
    if (s.quit) return;
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {s.wakeFd, POLLIN, 0}};
    uint64_t until = UINT64_MAX;
    const int timeoutMs = sd_bus_get_timeout(bus, &until) >= 0 ? pollTimeoutUntil(until) : -1;
    if (poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
      NSLog("Cannot wait for the session bus (%@); the text size no longer follows the desktop", errorText(errno));
      return;
    }
    // Draining the eventfd lets the next poll block again.
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] auto n = read(s.wakeFd, &count, sizeof count);
    }
  }
}

}  // namespace

// The reply is handled by onReply on whichever thread processes the bus, with this State as its
// data.
bool DesktopTextScale::State::ask(const char* method) {
  int r = sd_bus_call_method_async(bus, nullptr, kPortal, kPortalPath, kSettings, method, onReply, this, "ss", kNamespace,
                                   kKey);
  if (r < 0) NSLog("Could not ask the settings portal for the text size (%@)", errorText(r));
  return r >= 0;
}

std::shared_ptr<DesktopTextScale> DesktopTextScale::create(Handler handler, std::string busAddress) {
  return std::shared_ptr<DesktopTextScale>(new DesktopTextScale(std::move(handler), std::move(busAddress)));
}

DesktopTextScale::~DesktopTextScale() { stop(); }

// Builds a fresh State on each start; for an explicit address the connection is assembled by hand
// as a bus client. The first read is queued before the thread exists, and the thread processes its
// reply. On failure the connection is closed, and the local State, with its eventfd, is destroyed
// on return.
bool DesktopTextScale::start() {
  if (isWatching()) return true;
  auto state = std::make_shared<State>();
  state->self = state;
  state->handler = handler_;
  int r = 0;
  if (busAddress_.empty()) {
    r = sd_bus_open_user(&state->bus);
  } else {
    r = sd_bus_new(&state->bus);
    if (r >= 0) r = sd_bus_set_address(state->bus, busAddress_.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(state->bus, 1);
    if (r >= 0) r = sd_bus_start(state->bus);
  }
  // The method timeout only bounds how long an unanswered read stays pending.
  if (r >= 0) r = sd_bus_set_method_call_timeout(state->bus, kCallTimeoutUs);
  if (r >= 0)
    r = sd_bus_match_signal(state->bus, nullptr, kPortal, kPortalPath, kSettings, "SettingChanged", onSettingChanged,
                            state.get());
  if (r >= 0 && !state->ask("ReadOne")) r = -EIO;
  if (r >= 0) {
    state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) r = -errno;
  }
  if (r < 0) {
    NSLog("No session bus (%@): the text size does not follow the desktop", errorText(r));
    state->bus = sd_bus_flush_close_unref(state->bus);
    return false;
  }
  state_ = state;
  thread_ = std::thread([state] { runBus(*state); });
  return true;
}

// stopped is set on the main thread, where deliveries run, so a factor already queued is dropped.
// The connection is closed only after the join. Once joined, isWatching is false and start may run
// again.
void DesktopTextScale::stop() {
  if (!state_) return;
  state_->stopped = true;  // values already queued on the main queue are dropped
  state_->quit = true;
  state_->wake();
  if (thread_.joinable()) thread_.join();
  state_->bus = sd_bus_flush_close_unref(state_->bus);
  state_.reset();
}
