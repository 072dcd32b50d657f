#pragma once
// The MP4 output: AAC in an MPEG-4 file through the asset writer.
//
// Threads: every operation runs on the editor's job thread.
#include "audio/EditorToAACFamily.h"

class EditorToMP4 : public EditorToAACFamily {
 public:
  std::string format() const override { return "mp4"; }
  std::string fileType() const override { return AVFileTypeMPEG4; }
};
