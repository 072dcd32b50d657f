#include "platform/media/PulseAudioContext.h"

#include <pulse/pulseaudio.h>

#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AudioControl.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/PulseAudioWait.h"

struct PulseAudioContextAccess {
  static void changed(PulseAudioContext* self) { self->refresh(true); }
  // Loop thread: the connection's state moved; a made connection that broke is dropped.
  static void stateMoved(PulseAudioContext* self) {
    pa_threaded_mainloop_signal(self->loop_, 0);  // the connect's wait
    if (!self->ready_ || self->dropping_ || PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context_))) return;
    self->dropping_ = true;
    AudioControl::shared().post([self] { PulseAudioContext::dropped(self); });
  }
  static void refreshed(PulseAudioContext* self, PulseAudioContext::State state, bool tell) {
    {
      std::lock_guard lock(self->stateMutex_);
      self->state_ = std::move(state);
    }
    pa_threaded_mainloop_signal(self->loop_, 0);  // the connect's wait for the first state
    if (!tell) return;
    std::function<void()> handler;
    {
      std::lock_guard lock(self->handlerMutex_);
      handler = self->handler_;
    }
    if (handler) handler();
  }
};

namespace {

std::string prop(pa_proplist* list, const char* key) {
  const char* v = list ? pa_proplist_gets(list, key) : nullptr;
  return v ? v : "";
}

float averageVolume(const pa_cvolume& v) { return float(pa_cvolume_avg(&v)) / float(PA_VOLUME_NORM); }

struct DeviceList {
  std::vector<PulseAudioContext::Device> devices;
};

// Fills `d` from a source's or sink's description (both have these fields); false at the end of
// the list.
template <class Info>
bool describeDevice(const Info* info, int eol, PulseAudioContext::Device& d) {
  if (eol || !info) return false;
  d.name = info->name ? info->name : "";
  d.description = info->description ? info->description : d.name;
  d.activePort = info->active_port && info->active_port->name ? info->active_port->name : "";
  d.bus = prop(info->proplist, PA_PROP_DEVICE_BUS);
  d.profile = prop(info->proplist, "bluetooth.protocol");
  if (d.profile.empty()) d.profile = prop(info->proplist, PA_PROP_DEVICE_PROFILE_NAME);
  d.rate = info->sample_spec.rate;
  d.channels = info->sample_spec.channels;
  d.volume = averageVolume(info->volume);
  return true;
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  PulseAudioContext::Device d;
  if (!describeDevice(info, eol, d)) return;
  d.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
  static_cast<DeviceList*>(userdata)->devices.push_back(std::move(d));
}

void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  PulseAudioContext::Device d;
  if (describeDevice(info, eol, d)) static_cast<DeviceList*>(userdata)->devices.push_back(std::move(d));
}

struct ServerNames {
  std::string source, sink;
};

void onServer(pa_context*, const pa_server_info* info, void* userdata) {
  auto* names = static_cast<ServerNames*>(userdata);
  if (info) {
    names->source = info->default_source_name ? info->default_source_name : "";
    names->sink = info->default_sink_name ? info->default_sink_name : "";
  }
}

void onSuccess(pa_context*, int success, void* userdata) { *static_cast<bool*>(userdata) = success != 0; }

void onState(pa_context*, void* userdata) { PulseAudioContextAccess::stateMoved(static_cast<PulseAudioContext*>(userdata)); }

void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) {
  PulseAudioContextAccess::changed(static_cast<PulseAudioContext*>(userdata));
}

// One refresh of the state: three lists asked at once, kept once all three answered (loop thread).
struct Refresh {
  PulseAudioContext* context = nullptr;
  PulseAudioContext::State state;
  DeviceList sources, sinks;
  ServerNames names;
  int answersDue = 3;
  bool tell = false;  // the change handler runs once it is kept
};

void answered(Refresh* refresh) {
  if (--refresh->answersDue > 0) return;
  refresh->state.sources = std::move(refresh->sources.devices);
  refresh->state.sinks = std::move(refresh->sinks.devices);
  refresh->state.defaultSource = std::move(refresh->names.source);
  refresh->state.defaultSink = std::move(refresh->names.sink);
  refresh->state.known = true;
  PulseAudioContextAccess::refreshed(refresh->context, std::move(refresh->state), refresh->tell);
  delete refresh;
}

void onRefreshSource(pa_context* c, const pa_source_info* info, int eol, void* userdata) {
  auto* refresh = static_cast<Refresh*>(userdata);
  if (eol) answered(refresh);  // also the end of a failed list (eol < 0)
  else onSource(c, info, eol, &refresh->sources);
}

void onRefreshSink(pa_context* c, const pa_sink_info* info, int eol, void* userdata) {
  auto* refresh = static_cast<Refresh*>(userdata);
  if (eol) answered(refresh);
  else onSink(c, info, eol, &refresh->sinks);
}

void onRefreshServer(pa_context* c, const pa_server_info* info, void* userdata) {
  auto* refresh = static_cast<Refresh*>(userdata);
  onServer(c, info, &refresh->names);
  answered(refresh);
}

}  // namespace

namespace {

// Retries while no server answers: the first soon after, then each twice as late, up to the last.
constexpr double kFirstRetrySeconds = 0.5;
constexpr double kLastRetrySeconds = 4.0;
// The longest a thread other than the window's waits for a connection attempt to end.
constexpr int kWaitForAttemptSeconds = 8;

// The process's connection, made on the audio control thread: by the launch, by a press that finds
// none (shared() on any other thread), and by retries with back-off while no server answers. Once
// made it lives for the process; one the server broke is dropped (kept in gDropped) and the retries
// begin again.
std::mutex gConnectionMutex;
std::condition_variable gConnectionSettled;
PulseAudioContext* gShared = nullptr;  // under gConnectionMutex; set once
bool gAttemptPending = false;          // under gConnectionMutex: an attempt is posted or runs
bool gRetryScheduled = false;          // under gConnectionMutex
uint64_t gAttemptsDone = 0;            // under gConnectionMutex
double gBackoffSeconds = kFirstRetrySeconds;  // under gConnectionMutex
std::function<void(bool)> gConnectionHandler;  // under gConnectionMutex
// Connections the server broke: kept, stopped, for callers that may still hold one.
std::vector<PulseAudioContext*> gDropped;      // under gConnectionMutex

}  // namespace

PulseAudioContext* PulseAudioContext::connectedOrNull() {
  auto* candidate = new PulseAudioContext();
  if (candidate->connect()) return candidate;
  delete candidate;
  return nullptr;
}

void PulseAudioContext::attempt() {
  {
    std::lock_guard lock(gConnectionMutex);
    if (gShared) {
      gAttemptPending = false;
      gConnectionSettled.notify_all();
      return;
    }
  }
  PulseAudioContext* context = AudioControl::sharedStopping() ? nullptr : connectedOrNull();
  AudioDevice::noteServerAnswer(context != nullptr);
  std::function<void(bool)> connected;
  {
    std::lock_guard lock(gConnectionMutex);
    gShared = context;
    gAttemptPending = false;
    ++gAttemptsDone;
    if (context) {
      connected = gConnectionHandler;
      gBackoffSeconds = kFirstRetrySeconds;  // a server that goes later is looked for soon again
    } else if (!gRetryScheduled) {
      // No server yet: one that comes is found within the back-off (a failed connect costs next to
      // nothing; a hung server holds only the control thread, at most kConnectSeconds).
      gRetryScheduled = true;
      const double wait = gBackoffSeconds;
      gBackoffSeconds = std::min(gBackoffSeconds * 2, kLastRetrySeconds);
      AudioControl::shared().postAfter(wait, [] {
        {
          std::lock_guard lock(gConnectionMutex);
          gRetryScheduled = false;
        }
        connectInBackground();
      });
    }
  }
  gConnectionSettled.notify_all();
  if (connected) connected(true);
}

void PulseAudioContext::dropped(PulseAudioContext* gone) {
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(gConnectionMutex);
    if (gShared != gone) return;
    gShared = nullptr;
    gDropped.push_back(gone);
    handler = gConnectionHandler;
  }
  // No callback of it runs from here on; its state stays what the server last reported.
  pa_threaded_mainloop_stop(gone->loop_);
  AudioDevice::noteServerAnswer(false);  // logged there
  if (handler) handler(false);
  connectInBackground();
}

PulseAudioContext* PulseAudioContext::shared() {
  std::unique_lock lock(gConnectionMutex);
  if (gShared) return gShared;
  if (AudioControl::shared().isControlThread()) {
    lock.unlock();
    attempt();  // a task of the control thread: nothing else is connecting now
    lock.lock();
    return gShared;
  }
  const uint64_t before = gAttemptsDone;
  lock.unlock();
  connectInBackground();  // the press tries again
  if (RunLoop::main().isMainThread()) return nullptr;  // the window is shown no server meanwhile
  lock.lock();
  // Another thread waits for the attempt under way, or the one it asked for (bounded: a task
  // ahead of it waits on the server against its own deadline).
  gConnectionSettled.wait_for(lock, std::chrono::seconds(kWaitForAttemptSeconds),
                              [&] { return gShared || gAttemptsDone > before; });
  return gShared;
}

void PulseAudioContext::connectInBackground() {
  {
    std::lock_guard lock(gConnectionMutex);
    if (gShared || gAttemptPending) return;
    gAttemptPending = true;
  }
  AudioControl::shared().post(attempt);
}

void PulseAudioContext::setConnectionHandler(std::function<void(bool)> handler) {
  std::lock_guard lock(gConnectionMutex);
  gConnectionHandler = std::move(handler);
}

bool PulseAudioContext::connect() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return false;
  pa_threaded_mainloop_set_name(loop_, "audio-events");  // its thread's name
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Murmelio");
  if (!context_) return false;
  pa_context_set_state_callback(context_, onState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  pa_threaded_mainloop_lock(loop_);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_unlock(loop_);
    return false;
  }
  pulsewait::waitOnLoop(loop_, pulsewait::deadlineIn(pulsewait::kConnectSeconds), [this] {
    return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || pa_context_get_state(context_) == PA_CONTEXT_READY;
  });
  const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
  ready_ = ready;
  if (ready) {
    pa_context_set_subscribe_callback(context_, onEvent, this);
    auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                       PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
    if (pa_operation* op = pa_context_subscribe(context_, mask, nullptr, nullptr)) pa_operation_unref(op);
    // What the server has, known before the connection is handed out (a server that answers late
    // is handed out all the same: its state follows).
    refresh(false);
    pulsewait::waitOnLoop(loop_, pulsewait::deadlineIn(pulsewait::kAnswerSeconds), [this] {
      std::lock_guard lock(stateMutex_);
      return state_.known;
    });
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!ready) NSLog("PulseAudio: no server for the audio session");
  return ready;
}

PulseAudioContext::~PulseAudioContext() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);  // the disconnect is no break
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_) pa_threaded_mainloop_free(loop_);
}

void PulseAudioContext::ask(const std::function<pa_operation*()>& query) {
  pa_threaded_mainloop_lock(loop_);
  if (!pulsewait::serverStalled() &&
      pulsewait::awaitOperations(loop_, pulsewait::deadlineIn(pulsewait::kAnswerSeconds), {query()}) ==
          pulsewait::Answer::Late) {
    NSLog("PulseAudio: the sound server did not answer in time; it is asked nothing until it does");
    pulsewait::noteStalled(context_);
  }
  pa_threaded_mainloop_unlock(loop_);
}

void PulseAudioContext::refresh(bool tell) {
  auto* refresh = new Refresh{};
  refresh->context = this;
  refresh->tell = tell;
  pa_operation* operations[] = {pa_context_get_source_info_list(context_, onRefreshSource, refresh),
                                pa_context_get_sink_info_list(context_, onRefreshSink, refresh),
                                pa_context_get_server_info(context_, onRefreshServer, refresh)};
  int unsent = 0;
  for (pa_operation* operation : operations) {
    if (operation) pa_operation_unref(operation);
    else ++unsent;
  }
  // The connection broke: nothing answers, and the refresh is dropped with what did not come.
  if (unsent == 3) delete refresh;
  else
    for (int i = 0; i < unsent; ++i) answered(refresh);
}

PulseAudioContext::State PulseAudioContext::state() const {
  std::lock_guard lock(stateMutex_);
  return state_;
}

std::vector<PulseAudioContext::Device> PulseAudioContext::sources() { return state().sources; }

std::vector<PulseAudioContext::Device> PulseAudioContext::sinks() { return state().sinks; }

std::string PulseAudioContext::defaultSourceName() { return state().defaultSource; }

std::string PulseAudioContext::defaultSinkName() { return state().defaultSink; }

void PulseAudioContext::noteVolume(bool sink, const std::string& name, float volume) {
  std::lock_guard lock(stateMutex_);
  for (auto& d : sink ? state_.sinks : state_.sources)
    if (d.name == name) d.volume = volume;
}

bool PulseAudioContext::setSourceVolume(const std::string& name, uint32_t channels, float volume) {
  pa_cvolume v;
  pa_cvolume_set(&v, channels == 0 ? 1 : channels, pa_volume_t(volume * float(PA_VOLUME_NORM) + 0.5f));
  bool ok = false;
  ask([&] { return pa_context_set_source_volume_by_name(context_, name.c_str(), &v, onSuccess, &ok); });
  if (ok) noteVolume(false, name, float(pa_cvolume_avg(&v)) / float(PA_VOLUME_NORM));
  return ok;
}

bool PulseAudioContext::setSinkVolume(const std::string& name, uint32_t channels, float volume) {
  pa_cvolume v;
  pa_cvolume_set(&v, channels == 0 ? 1 : channels, pa_volume_t(volume * float(PA_VOLUME_NORM) + 0.5f));
  bool ok = false;
  ask([&] { return pa_context_set_sink_volume_by_name(context_, name.c_str(), &v, onSuccess, &ok); });
  if (ok) noteVolume(true, name, float(pa_cvolume_avg(&v)) / float(PA_VOLUME_NORM));
  return ok;
}

bool PulseAudioContext::setDefaultSink(const std::string& name) {
  bool ok = false;
  ask([&] { return pa_context_set_default_sink(context_, name.c_str(), onSuccess, &ok); });
  if (ok) {
    std::lock_guard lock(stateMutex_);
    state_.defaultSink = name;
  }
  return ok;
}

void PulseAudioContext::setChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(handlerMutex_);
  handler_ = std::move(handler);
}
