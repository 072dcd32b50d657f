#include "platform/media/AudioDevice.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/timeval.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/foundation/NSLog.h"
#include "platform/media/PulseAudioDevices.h"
#include "platform/media/PulseAudioWait.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/media/VirtualOutputDevice.h"

namespace {

// Whether a PulseAudio server answers within pulsewait::kConnectSeconds (no autospawn: a missing
// server is not started for us). Every caller of backend() waits for the probe.
bool pulseServerAnswers() {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_mainloop_api* api = pa_mainloop_get_api(loop);
  pa_context* context = pa_context_new(api, "Murmelio probe");
  bool ready = false;
  bool late = false;
  timeval at{};
  pa_timeval_add(pa_gettimeofday(&at), pa_usec_t(pulsewait::kConnectSeconds * PA_USEC_PER_SEC));
  pa_time_event* timer = api->time_new(
      api, &at, [](pa_mainloop_api*, pa_time_event*, const timeval*, void* late) { *static_cast<bool*>(late) = true; },
      &late);
  if (context && timer && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (!late) {
      pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
    }
    if (late) NSLog("PulseAudio: the sound server did not answer within %@ s", pulsewait::kConnectSeconds);
    pa_context_disconnect(context);
  }
  if (timer) api->time_free(timer);
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  return ready;
}

AudioDevice::Backend probedBackend() {
  static std::once_flag once;
  static AudioDevice::Backend backend = AudioDevice::Backend::None;
  std::call_once(once, [] {
    if (pulseServerAnswers()) {
      backend = AudioDevice::Backend::PulseAudio;
    } else {
      NSLog("No PulseAudio server answers: nothing can be recorded, and nothing played is heard");
    }
  });
  return backend;
}

}  // namespace

AudioDevice::Backend AudioDevice::backend() {
  const char* choice = std::getenv("MURMELIO_AUDIO");
  std::string value = choice ? choice : "";
  if (value == "virtual") return Backend::Virtual;
  if (value == "pulse") return Backend::PulseAudio;
  return probedBackend();
}

bool AudioDevice::virtualChosen() {
  const char* choice = std::getenv("MURMELIO_AUDIO");
  return choice && std::string(choice) == "virtual";
}

std::shared_ptr<AudioInputDevice> AudioDevice::newInput() {
  switch (backend()) {
    case Backend::PulseAudio: return std::make_shared<PulseAudioInputDevice>();
    case Backend::Virtual: return std::make_shared<VirtualInputDevice>();
    case Backend::None: break;
  }
  return nullptr;
}

void AudioDevice::probeBackendInBackground() {
  std::thread([] { (void)backend(); }).detach();
}

std::shared_ptr<AudioOutputDevice> AudioDevice::newOutput() {
  if (backend() == Backend::PulseAudio) return std::make_shared<PulseAudioOutputDevice>();
  return std::make_shared<VirtualOutputDevice>();
}
