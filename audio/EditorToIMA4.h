#pragma once
// IMA4 in AIFC, shared by the "aif" and "aifc" outputs.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/Editor.h"

class EditorToIMA4 : public Editor {
 public:
  std::string fileType() const override { return AVFileTypeAIFC; }
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override { bitDepth_ = 32; }
};
