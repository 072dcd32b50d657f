/*
 * Answers the volume view's output queries and changes from one of two sources, chosen again on
 * every call. When the known back end is PulseAudio, it reads the PulseAudio context's sinks and
 * asks that context for changes. Otherwise it uses the virtual hardware's outputs, with a current
 * output and a volume held in this file's globals under one mutex. Both setters check or clamp
 * their input before touching either source, and the virtual state lasts until resetForTesting.
 */
#include "platform/media/AudioOutputs.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/NSLog.h"
#include "platform/media/AVAudioSession.h"
#include "platform/media/AudioDevice.h"
#include "platform/media/PulseAudioContext.h"

namespace {

std::mutex gMutex;
// A uid that no longer names a virtual output also falls back to the first one, in currentOutput.
std::string gVirtualCurrent;  // "" = the first virtual output
float gVirtualVolume = 0.5f;

PulseAudioContext* pulse() {
  // As without a server until the back end and the connection are known (see AVAudioSession).
  return AudioDevice::knownBackend() == AudioDevice::Backend::PulseAudio ? PulseAudioContext::shared() : nullptr;
}

std::vector<AudioOutputs::Output> virtualOutputs() {
  std::vector<AudioOutputs::Output> out;
  for (const auto& port : AVAudioSession::sharedInstance().virtualHardware().outputs) out.push_back({port.UID(), port.portName()});
  return out;
}

}  // namespace

std::vector<AudioOutputs::Output> AudioOutputs::outputs() {
  if (auto* p = pulse()) {
    std::vector<Output> out;
    // A sink without a description shows its sink name instead.
    for (const auto& sink : p->sinks()) out.push_back({sink.name, sink.description.empty() ? sink.name : sink.description});
    return out;
  }
  return virtualOutputs();
}

std::string AudioOutputs::currentOutput() {
  if (auto* p = pulse()) return p->defaultSinkName();
  auto all = virtualOutputs();
  std::lock_guard lock(gMutex);
  for (const auto& o : all)
    if (o.uid == gVirtualCurrent) return o.uid;
  // No virtual outputs at all gives "", which setCurrentOutput can never store because the check
  // against outputs() refuses it.
  return all.empty() ? "" : all.front().uid;
}

bool AudioOutputs::setCurrentOutput(const std::string& uid) {
  // Checked against the same source the change goes to, so a virtual uid is never tried on
  // PulseAudio or the reverse.
  auto all = outputs();
  if (std::none_of(all.begin(), all.end(), [&](const Output& o) { return o.uid == uid; })) {
    NSLog("AudioOutputs: no output %@", uid);
    return false;
  }
  if (auto* p = pulse()) {
    if (p->setDefaultSink(uid)) return true;
    NSLog("AudioOutputs: the sound server refused the output %@", uid);
    return false;
  }
  std::lock_guard lock(gMutex);
  gVirtualCurrent = uid;
  return true;
}

float AudioOutputs::volume() {
  if (auto* p = pulse()) {
    std::string current = p->defaultSinkName();
    for (const auto& sink : p->sinks())
      if (sink.name == current) return std::clamp(sink.volume, 0.f, 1.f);
    // The default sink is missing from the reported sinks, so the volume reads as 0.
    return 0;
  }
  std::lock_guard lock(gMutex);
  return gVirtualVolume;
}

bool AudioOutputs::setVolume(float v) {
  v = std::clamp(v, 0.f, 1.f);
  if (auto* p = pulse()) {
    std::string current = p->defaultSinkName();
    // Used only when the default sink is not among the reported sinks.
    uint32_t channels = 2;
    for (const auto& sink : p->sinks())
      if (sink.name == current) channels = sink.channels;
    if (p->setSinkVolume(current, channels, v)) return true;
    NSLog("AudioOutputs: the sound server refused the volume of %@", current);
    return false;
  }
  std::lock_guard lock(gMutex);
  gVirtualVolume = v;
  return true;
}

void AudioOutputs::resetForTesting() {
  std::lock_guard lock(gMutex);
  gVirtualCurrent.clear();
  gVirtualVolume = 0.5f;
}
