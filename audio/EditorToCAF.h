#pragma once
// The CAF output: Apple Lossless at the source's bit depth through the asset writer.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/Editor.h"

class EditorToCAF : public Editor {
 public:
  std::string format() const override { return "caf"; }
  std::string fileType() const override { return AVFileTypeCoreAudioFormat; }
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override;
};
