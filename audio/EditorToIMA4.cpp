/*
 * IMA4 settings: the shared editor audio settings, with no extra keys.
 */
#include "audio/EditorToIMA4.h"

#include "audio/EditorOutputSettings.h"

std::optional<AVAudioSettings> EditorToIMA4::outputSettings() const {
  return editorAudioSettings(kAudioFormatAppleIMA4, sampleRate(), numberOfChannels_);
}
