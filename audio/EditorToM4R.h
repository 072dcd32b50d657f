#pragma once
// The ringtone output: AAC in an M4A file with the "m4r" extension.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/EditorToAACFamily.h"

class EditorToM4R : public EditorToAACFamily {
 public:
  std::string format() const override { return "m4r"; }
  std::string fileType() const override { return AVFileTypeAppleM4A; }
  // Without a range a ringtone is the first 39 s.
  double endTime() const override;

 protected:
  // A ringtone fades in over its first 10 s.
  void subAudioMix() override;
};
