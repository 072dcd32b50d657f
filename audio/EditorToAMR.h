#pragma once
// The AMR output: 8000 Hz mono 16-bit PCM, doubled with saturation and encoded at 4.75 kbit/s by
// opencore-amr into the AMR storage format.
//
// Threads: every operation runs on the editor's job thread.
#include <cstdio>
#include <vector>

#include "audio/AmrNbEncoder.h"
#include "audio/Editor.h"

class EditorToAMR : public Editor {
 public:
  ~EditorToAMR() override;
  std::string format() const override { return "amr"; }
  double sampleRate() const override { return 8000; }

  // Encodes and writes what is staged, then empties the staging area.
  void flashWriteBuffer();
  // Encodes one frame of 160 samples (doubled, saturating) and stages its bytes.
  void processAudioBuffer(int16_t* frame);

 protected:
  void subBitDepth() override { bitDepth_ = 16; }
  bool subStart() override;
  void startWriting() override { isReadyForMoreMediaData_ = true; }
  void subWrite(uint8_t* bytes, size_t totalLength) override;
  void subStop(bool isLast) override;

 private:
  FILE* hw_ = nullptr;
  AmrNbEncoder destate_;
  uint8_t amrbuf_[AmrNbEncoder::kMaxFrameBytes] = {};
  int16_t carry_[AmrNbEncoder::kFrameSamples] = {};  // samples of a frame the last buffer began
  size_t carryCount_ = 0;
  std::vector<uint8_t> writeBuffer_;  // encoded frames not yet written
  bool writeFailed_ = false;
};
