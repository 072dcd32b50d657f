#include "audio/EditorToAIFF.h"

#include "audio/EditorOutputSettings.h"

std::optional<AVAudioSettings> EditorToAIFF::outputSettings() const {
  return editorPCMSettings(sampleRate(), numberOfChannels_, bitDepth_, true);
}

void EditorToAIFF::subBitDepth() {
  if (bitDepth_ != 8) keepBitDepthOr32(bitDepth_);  // 8 stays here; input preparation raises it to 16
}
