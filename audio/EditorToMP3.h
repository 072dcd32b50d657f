#pragma once
// The MP3 output: the reader's 32-bit float PCM encoded by LAME straight into the file, then
// stamped with the application's ID3 tags.
//
// Threads: every operation runs on the editor's job thread.
#include <cstdio>
#include <vector>

#include "audio/Editor.h"
#include "audio/LameEncoder.h"

class EditorToMP3 : public Editor {
 public:
  ~EditorToMP3() override;
  std::string format() const override { return "mp3"; }
  // One 32-bit float sample per channel.
  uint32_t bytesPerFrame() const { return numberOfChannels_ * 4; }

 protected:
  void subBitDepth() override { bitDepth_ = 32; }
  bool subStart() override;
  void startWriting() override { isReadyForMoreMediaData_ = true; }
  void subWrite(uint8_t* bytes, size_t totalLength) override;
  void subStop(bool isLast) override;

 private:
  bool append(const uint8_t* bytes, int count);
  LameEncoder gf1_;
  FILE* hw_ = nullptr;
  std::vector<uint8_t> mp3buf_ = std::vector<uint8_t>(LameEncoder::kOutputBufferSize);
};
