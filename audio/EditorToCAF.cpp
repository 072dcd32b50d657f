/*
 * Builds Apple Lossless settings for the CAF output at the editor's sample rate and channel count,
 * and adds the current bit depth as the encoder's hint.
 */
#include "audio/EditorToCAF.h"

#include "audio/EditorOutputSettings.h"

std::optional<AVAudioSettings> EditorToCAF::outputSettings() const {
  AVAudioSettings s = editorAudioSettings(kAudioFormatAppleLossless, sampleRate(), numberOfChannels_);
  s[AVEncoderBitDepthHintKey] = int64_t(bitDepth_);
  return s;
}

void EditorToCAF::subBitDepth() { keepBitDepthOr32(bitDepth_); }
