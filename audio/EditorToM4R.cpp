/*
 * Ringtone output: an open range ends at 39 s, and every input of the mix fades in.
 */
#include "audio/EditorToM4R.h"

double EditorToM4R::endTime() const {
  const double inherited = Editor::endTime();
  // An end not after the start means no range was set; a ringtone then ends at 39 s, counted from
  // zero.
  if (inherited > startTime_) return inherited;
  return isRing_ ? 39.0 : inherited;
}

void EditorToM4R::subAudioMix() {
  if (!isRing_ || !audioMix_) return;
  // The sample rate is the time scale, so the ramp runs from 0 to 10 × rate ticks, which is 10 s.
  const int32_t ts = int32_t(sampleRate());
  for (const auto& params : audioMix_->inputParameters())
    if (params) params->setVolumeRampFromStartVolume(0.0f, 1.0f, CMTimeRangeMake(CMTimeMake(0, ts), CMTimeMake(10ll * ts, ts)));
}
