#include "platform/media/PulseAudioContext.h"

#include <pulse/pulseaudio.h>

#include <cstring>

#include "platform/foundation/NSLog.h"
#include "platform/media/PulseAudioWait.h"

struct PulseAudioContextAccess {
  static std::vector<pa_operation*> refresh(PulseAudioContext* self, bool tell) { return self->refresh(tell); }
  static void store(PulseAudioContext* self, std::vector<PulseAudioContext::Device> sources,
                    std::vector<PulseAudioContext::Device> sinks, std::string source, std::string sink) {
    std::lock_guard lock(self->snapshotMutex_);
    self->sources_ = std::move(sources);
    self->sinks_ = std::move(sinks);
    self->defaultSource_ = std::move(source);
    self->defaultSink_ = std::move(sink);
    self->snapshot_ = true;
  }
  static void changed(PulseAudioContext* self) {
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

void onState(pa_context*, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// One refresh of the snapshot: three answers, stored together once all came (an answer that
// failed leaves its part empty).
struct Refresh {
  PulseAudioContext* self = nullptr;
  bool tell = false;
  DeviceList sources, sinks;
  ServerNames names;
  int left = 3;
};

void refreshAnswered(Refresh* r) {
  if (--r->left > 0) return;
  PulseAudioContextAccess::store(r->self, std::move(r->sources.devices), std::move(r->sinks.devices),
                                 std::move(r->names.source), std::move(r->names.sink));
  if (r->tell) PulseAudioContextAccess::changed(r->self);
  delete r;
}

void onRefreshSource(pa_context* c, const pa_source_info* info, int eol, void* userdata) {
  auto* r = static_cast<Refresh*>(userdata);
  if (eol || !info) return refreshAnswered(r);
  onSource(c, info, eol, &r->sources);
}

void onRefreshSink(pa_context* c, const pa_sink_info* info, int eol, void* userdata) {
  auto* r = static_cast<Refresh*>(userdata);
  if (eol || !info) return refreshAnswered(r);
  onSink(c, info, eol, &r->sinks);
}

void onRefreshServer(pa_context* c, const pa_server_info* info, void* userdata) {
  auto* r = static_cast<Refresh*>(userdata);
  onServer(c, info, &r->names);
  refreshAnswered(r);
}

void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata) {
  // The handler runs once the snapshot holds the change.
  for (pa_operation* op : PulseAudioContextAccess::refresh(static_cast<PulseAudioContext*>(userdata), true))
    pa_operation_unref(op);
}

}  // namespace

PulseAudioContext* PulseAudioContext::shared() {
  static std::once_flag once;
  static PulseAudioContext* instance = nullptr;  // lives for the process
  std::call_once(once, [] {
    auto* candidate = new PulseAudioContext();
    if (candidate->connect()) instance = candidate;
    else delete candidate;
  });
  return instance;
}

bool PulseAudioContext::connect() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return false;
  pa_threaded_mainloop_set_name(loop_, "audio-events");  // its thread's name
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Murmelio");
  if (!context_) return false;
  pa_context_set_state_callback(context_, onState, loop_);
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
  if (ready) {
    pa_context_set_subscribe_callback(context_, onEvent, this);
    auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                       PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
    if (pa_operation* op = pa_context_subscribe(context_, mask, nullptr, nullptr)) pa_operation_unref(op);
    // The first snapshot, waited for as the connection was.
    const std::vector<pa_operation*> ops = refresh(false);
    if (ops.size() == 3)
      pulsewait::awaitOperations(loop_, pulsewait::deadlineIn(pulsewait::kAnswerSeconds), {ops[0], ops[1], ops[2]});
    else
      for (pa_operation* op : ops) pa_operation_unref(op);
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!ready) NSLog("PulseAudio: no server for the audio session");
  return ready;
}

PulseAudioContext::~PulseAudioContext() {
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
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

std::vector<pa_operation*> PulseAudioContext::refresh(bool tell) {
  auto* r = new Refresh;
  r->self = this;
  r->tell = tell;
  pa_operation* ops[3] = {pa_context_get_source_info_list(context_, onRefreshSource, r),
                          pa_context_get_sink_info_list(context_, onRefreshSink, r),
                          pa_context_get_server_info(context_, onRefreshServer, r)};
  std::vector<pa_operation*> sent;
  for (pa_operation* op : ops) {
    if (op) sent.push_back(op);
    else refreshAnswered(r);  // never sent: counts as answered (empty)
  }
  return sent;
}

std::vector<PulseAudioContext::Device> PulseAudioContext::sources() {
  {
    std::lock_guard lock(snapshotMutex_);
    if (snapshot_) return sources_;
  }
  DeviceList list;
  ask([&] { return pa_context_get_source_info_list(context_, onSource, &list); });
  return list.devices;
}

std::vector<PulseAudioContext::Device> PulseAudioContext::sinks() {
  {
    std::lock_guard lock(snapshotMutex_);
    if (snapshot_) return sinks_;
  }
  DeviceList list;
  ask([&] { return pa_context_get_sink_info_list(context_, onSink, &list); });
  return list.devices;
}

std::string PulseAudioContext::defaultSourceName() {
  {
    std::lock_guard lock(snapshotMutex_);
    if (snapshot_) return defaultSource_;
  }
  ServerNames names;
  ask([&] { return pa_context_get_server_info(context_, onServer, &names); });
  return names.source;
}

std::string PulseAudioContext::defaultSinkName() {
  {
    std::lock_guard lock(snapshotMutex_);
    if (snapshot_) return defaultSink_;
  }
  ServerNames names;
  ask([&] { return pa_context_get_server_info(context_, onServer, &names); });
  return names.sink;
}

bool PulseAudioContext::setSourceVolume(const std::string& name, uint32_t channels, float volume) {
  pa_cvolume v;
  pa_cvolume_set(&v, channels == 0 ? 1 : channels, pa_volume_t(volume * float(PA_VOLUME_NORM) + 0.5f));
  bool ok = false;
  ask([&] { return pa_context_set_source_volume_by_name(context_, name.c_str(), &v, onSuccess, &ok); });
  if (ok) {
    // Read back at once, not only after the change event's answer.
    std::lock_guard lock(snapshotMutex_);
    for (Device& d : sources_)
      if (d.name == name) d.volume = averageVolume(v);
  }
  return ok;
}

bool PulseAudioContext::setSinkVolume(const std::string& name, uint32_t channels, float volume) {
  pa_cvolume v;
  pa_cvolume_set(&v, channels == 0 ? 1 : channels, pa_volume_t(volume * float(PA_VOLUME_NORM) + 0.5f));
  bool ok = false;
  ask([&] { return pa_context_set_sink_volume_by_name(context_, name.c_str(), &v, onSuccess, &ok); });
  if (ok) {
    std::lock_guard lock(snapshotMutex_);
    for (Device& d : sinks_)
      if (d.name == name) d.volume = averageVolume(v);
  }
  return ok;
}

bool PulseAudioContext::setDefaultSink(const std::string& name) {
  bool ok = false;
  ask([&] { return pa_context_set_default_sink(context_, name.c_str(), onSuccess, &ok); });
  if (ok) {
    std::lock_guard lock(snapshotMutex_);
    defaultSink_ = name;
  }
  return ok;
}

void PulseAudioContext::setChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(handlerMutex_);
  handler_ = std::move(handler);
}
