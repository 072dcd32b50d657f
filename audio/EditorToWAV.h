#pragma once
// The WAV output: little-endian integer PCM through the asset writer.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/Editor.h"

class EditorToWAV : public Editor {
 public:
  std::string format() const override { return "wav"; }
  std::string fileType() const override { return AVFileTypeWAVE; }
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override;
};
