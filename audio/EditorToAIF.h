#pragma once
// The reminder-sound output: IMA4 in AIFC with the "aif" extension.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/EditorToIMA4.h"

class EditorToAIF : public EditorToIMA4 {
 public:
  std::string format() const override { return "aif"; }
  // Without a range a reminder sound is the first 29 s.
  double endTime() const override;
};
