#pragma once
// The AAC output: the encoder's packets written straight into a raw ADTS stream by the asset
// writer (a frame header before each packet; no container, no tags).
//
// Threads: every operation runs on the editor's job thread.
#include "audio/EditorToAACFamily.h"

class EditorToAAC : public EditorToAACFamily {
 public:
  std::string format() const override { return "aac"; }
  std::string fileType() const override { return AVFileTypeADTS; }
};
