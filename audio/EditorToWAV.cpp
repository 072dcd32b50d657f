/*
 * Builds integer PCM settings from the editor's sample rate, channel count and bit depth.
 */
#include "audio/EditorToWAV.h"

#include "audio/EditorOutputSettings.h"

std::optional<AVAudioSettings> EditorToWAV::outputSettings() const {
  return editorPCMSettings(sampleRate(), numberOfChannels_, bitDepth_, false);
}

void EditorToWAV::subBitDepth() { keepBitDepthOr32(bitDepth_); }
