#pragma once
// The M4A output: AAC in an M4A file through the asset writer.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/EditorToAACFamily.h"

class EditorToM4A : public EditorToAACFamily {
 public:
  std::string format() const override { return "m4a"; }
  std::string fileType() const override { return AVFileTypeAppleM4A; }
};
