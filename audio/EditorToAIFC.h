#pragma once
// The "aifc" output: IMA4 in AIFC through the asset writer.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/EditorToIMA4.h"

class EditorToAIFC : public EditorToIMA4 {
 public:
  std::string format() const override { return "aifc"; }
};
