#pragma once
// The AIFF output: big-endian integer PCM through the asset writer.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/Editor.h"

class EditorToAIFF : public Editor {
 public:
  std::string format() const override { return "aiff"; }
  std::string fileType() const override { return AVFileTypeAIFF; }
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override;
};
