#include "audio/EditorToAMR.h"

#include <algorithm>
#include <cstring>

#include "platform/foundation/NSLog.h"

EditorToAMR::~EditorToAMR() {
  if (hw_) std::fclose(hw_);
}

bool EditorToAMR::subStart() {
  carryCount_ = 0;
  writeBuffer_.clear();
  writeFailed_ = false;
  if (!destate_.open()) return false;
  hw_ = std::fopen(outputAudioURL_.c_str(), "wb+");
  if (!hw_) {
    destate_.close();
    return false;
  }
  if (std::fwrite(AmrNbEncoder::kMagic, 1, AmrNbEncoder::kMagicSize, hw_) != AmrNbEncoder::kMagicSize) {
    std::fclose(hw_);
    hw_ = nullptr;
    destate_.close();
    return false;
  }
  return true;
}

void EditorToAMR::processAudioBuffer(int16_t* frame) {
  AmrNbEncoder::doubleGain(frame, AmrNbEncoder::kFrameSamples);
  const int n = destate_.encodeFrame(frame, amrbuf_);
  if (n > 0) writeBuffer_.insert(writeBuffer_.end(), amrbuf_, amrbuf_ + n);
}

void EditorToAMR::flashWriteBuffer() {
  if (hw_ && !writeBuffer_.empty() && std::fwrite(writeBuffer_.data(), 1, writeBuffer_.size(), hw_) != writeBuffer_.size())
    writeFailed_ = true;
  writeBuffer_.clear();
}

void EditorToAMR::subWrite(uint8_t* bytes, size_t totalLength) {
  if (!hw_) return;
  // Frames are cut across buffer boundaries: a frame the buffer does not complete waits in
  // carry_ for the next one, so no sample is dropped whatever length the reader hands over.
  constexpr size_t kFrame = AmrNbEncoder::kFrameSamples;
  const size_t count = totalLength / sizeof(int16_t);
  auto* samples = reinterpret_cast<int16_t*>(bytes);
  size_t at = 0;
  if (carryCount_ > 0) {
    const size_t take = std::min(kFrame - carryCount_, count);
    std::memcpy(carry_ + carryCount_, samples, take * sizeof(int16_t));
    carryCount_ += take;
    at = take;
    if (carryCount_ < kFrame) return;
    processAudioBuffer(carry_);
    carryCount_ = 0;
  }
  for (; at + kFrame <= count; at += kFrame) processAudioBuffer(samples + at);
  carryCount_ = count - at;
  std::memcpy(carry_, samples + at, carryCount_ * sizeof(int16_t));
  // Written in pieces of about three seconds of frames.
  if (writeBuffer_.size() >= 150 * 13) flashWriteBuffer();
}

void EditorToAMR::subStop(bool isLast) {
  if (hw_) {
    if (carryCount_ > 0) {  // the last partial frame, padded with silence
      std::fill(carry_ + carryCount_, carry_ + AmrNbEncoder::kFrameSamples, int16_t(0));
      processAudioBuffer(carry_);
      carryCount_ = 0;
    }
    flashWriteBuffer();
    if (std::fclose(hw_) != 0) writeFailed_ = true;
    hw_ = nullptr;
    destate_.close();
    if (writeFailed_) {
      NSLog("Cannot write %@", outputAudioURL_);
      error_ = true;
    }
  }
  commonFinish(isLast);
}
