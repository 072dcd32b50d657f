/*
 * Builds AAC writer settings from the editor's rate and channel count.
 */
#include "audio/EditorToAACFamily.h"

#include "audio/EditorOutputSettings.h"

std::optional<AVAudioSettings> EditorToAACFamily::outputSettings() const {
  return editorAudioSettings(kAudioFormatMPEG4AAC, sampleRate(), numberOfChannels_);
}
