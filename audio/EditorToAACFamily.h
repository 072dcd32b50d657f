#pragma once
// AAC-family writer settings shared by M4A, AAC, MP4 and M4R.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/Editor.h"

class EditorToAACFamily : public Editor {
 public:
  std::optional<AVAudioSettings> outputSettings() const override;

 protected:
  void subBitDepth() override { bitDepth_ = 32; }
};
