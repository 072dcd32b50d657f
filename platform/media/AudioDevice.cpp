#include "platform/media/AudioDevice.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/timeval.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/NSLog.h"
#include "platform/media/PulseAudioContext.h"
#include "platform/media/PulseAudioDevices.h"
#include "platform/media/PulseAudioWait.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/media/VirtualOutputDevice.h"

namespace {

// Whether a PulseAudio server answers within pulsewait::kConnectSeconds (no autospawn: a missing
// server is not started for us).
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

// The probe's answer, once per process: the first asker starts it on a thread of its own.
std::shared_future<AudioDevice::Backend> probedBackend() {
  static std::once_flag once;
  static std::shared_future<AudioDevice::Backend> answer;
  std::call_once(once, [] {
    auto promise = std::make_shared<std::promise<AudioDevice::Backend>>();
    answer = promise->get_future().share();
    std::thread([promise] {
      AudioDevice::Backend backend = AudioDevice::Backend::None;
      if (pulseServerAnswers()) {
        backend = AudioDevice::Backend::PulseAudio;
      } else {
        NSLog("No PulseAudio server answers: nothing can be recorded, and nothing played is heard");
      }
      promise->set_value(backend);
      // The audio session's connection follows on this thread: the window's thread never makes it.
      if (backend == AudioDevice::Backend::PulseAudio) PulseAudioContext::connectInBackground();
    }).detach();
  });
  return answer;
}

// A back end named by MURMELIO_AUDIO, else nullopt (the probe decides).
std::optional<AudioDevice::Backend> chosenBackend() {
  const char* choice = std::getenv("MURMELIO_AUDIO");
  const std::string value = choice ? choice : "";
  if (value == "virtual") return AudioDevice::Backend::Virtual;
  if (value == "pulse") return AudioDevice::Backend::PulseAudio;
  return std::nullopt;
}

std::shared_future<AudioDevice::Backend> readyAnswer(AudioDevice::Backend backend) {
  std::promise<AudioDevice::Backend> promise;
  promise.set_value(backend);
  return promise.get_future().share();
}

}  // namespace

std::shared_future<AudioDevice::Backend> AudioDevice::backendAnswer() {
  if (auto chosen = chosenBackend()) return readyAnswer(*chosen);
  return probedBackend();
}

std::optional<AudioDevice::Backend> AudioDevice::knownBackend() {
  if (auto chosen = chosenBackend()) return chosen;
  auto answer = probedBackend();
  if (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

AudioDevice::Backend AudioDevice::backend() {
  if (auto chosen = chosenBackend()) return *chosen;
  return probedBackend().get();
}

bool AudioDevice::virtualChosen() { return chosenBackend() == Backend::Virtual; }

std::shared_ptr<AudioInputDevice> AudioDevice::newInput() {
  switch (knownBackend().value_or(Backend::PulseAudio)) {
    case Backend::PulseAudio: return std::make_shared<PulseAudioInputDevice>();
    case Backend::Virtual: return std::make_shared<VirtualInputDevice>();
    case Backend::None: break;
  }
  return nullptr;
}

void AudioDevice::probeBackendInBackground() {
  const auto chosen = chosenBackend();
  if (!chosen) {
    (void)probedBackend();  // connects the session too once it finds a server
  } else if (*chosen == Backend::PulseAudio) {
    PulseAudioContext::connectInBackground();
  }
}

std::shared_ptr<AudioOutputDevice> AudioDevice::newOutput() {
  if (knownBackend().value_or(Backend::PulseAudio) == Backend::PulseAudio)
    return std::make_shared<PulseAudioOutputDevice>();
  return std::make_shared<VirtualOutputDevice>();
}
