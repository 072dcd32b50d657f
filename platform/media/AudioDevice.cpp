#include "platform/media/AudioDevice.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSLog.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioControl.h"
#include "platform/media/PulseAudioContext.h"
#include "platform/media/PulseAudioDevices.h"
#include "platform/media/VirtualInputDevice.h"
#include "platform/media/VirtualOutputDevice.h"

namespace {

// What the last contact with a sound server said: 0 none yet, 1 one answered, 2 none answered.
std::atomic<int> gServerAnswer{0};

// A back end named by MURMELIO_AUDIO, else nullopt (PulseAudio's devices, whether a server answers or not).
std::optional<AudioDevice::Backend> chosenBackend() {
  const char* choice = std::getenv("MURMELIO_AUDIO");
  const std::string value = choice ? choice : "";
  if (value == "virtual") return AudioDevice::Backend::Virtual;
  if (value == "pulse") return AudioDevice::Backend::PulseAudio;
  return std::nullopt;
}

}  // namespace

std::optional<AudioDevice::Backend> AudioDevice::knownBackend() {
  const auto chosen = chosenBackend();
  if (chosen == Backend::Virtual) return chosen;
  switch (gServerAnswer.load()) {
    case 1: return Backend::PulseAudio;
    case 2: return Backend::None;
    default: return chosen;  // PulseAudio's when named, else not known yet
  }
}

void AudioDevice::noteServerAnswer(bool answered) {
  if (gServerAnswer.exchange(answered ? 1 : 2) == (answered ? 1 : 2)) return;
  NSLog(answered ? "A sound server answers" : "No sound server answers: nothing can be recorded or played until one does");
  // A server a device reached: the audio session connects to it now rather than at its next retry.
  if (answered && !virtualChosen()) PulseAudioContext::connectInBackground();
}

AudioDevice::Backend AudioDevice::backend() { return chosenBackend().value_or(Backend::PulseAudio); }

bool AudioDevice::virtualChosen() { return chosenBackend() == Backend::Virtual; }

std::shared_ptr<AudioInputDevice> AudioDevice::newInput() {
  if (backend() == Backend::Virtual) return std::make_shared<VirtualInputDevice>();
  return std::make_shared<PulseAudioInputDevice>();
}

void AudioDevice::probeBackendInBackground() {
  if (backend() != Backend::PulseAudio) return;
  (void)AVAudioSession::sharedInstance();  // follows the server from now on, and tells when it comes or goes
  PulseAudioContext::connectInBackground();
  AudioControl::shared().post([] { PulseAudioInputDevice::prepareCapture(); });
}

std::shared_ptr<AudioOutputDevice> AudioDevice::newOutput() {
  if (backend() == Backend::Virtual) return std::make_shared<VirtualOutputDevice>();
  return std::make_shared<PulseAudioOutputDevice>();
}
