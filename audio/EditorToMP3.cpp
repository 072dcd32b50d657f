/*
 * Encodes the reader's float PCM with LAME straight into a file it opens itself, with no asset
 * writer. subStart opens the file and the encoder, subWrite feeds frames in chunks and appends
 * LAME's output, and subStop flushes, closes and tags the file before the common finish. Any
 * encoder or write failure sets error_, and the ID3 tags are then skipped.
 */
#include "audio/EditorToMP3.h"

#include <algorithm>
#include <filesystem>

#include "audio/ID3Tags.h"
#include "platform/foundation/NSLog.h"

EditorToMP3::~EditorToMP3() {
  if (hw_) std::fclose(hw_);
}

bool EditorToMP3::subStart() {
  hw_ = std::fopen(outputAudioURL_.c_str(), "wb+");
  if (!hw_) return false;
  // Bit rate 0 (AMR-only inputs leave it unset) lets LAME choose.
  if (!gf1_.open(int(sampleRate()), int(numberOfChannels_), int(bitRate_))) {
    // A failed encoder open leaves no empty file behind.
    std::fclose(hw_);
    hw_ = nullptr;
    std::filesystem::remove(outputAudioURL_);
    return false;
  }
  return true;
}

bool EditorToMP3::append(const uint8_t* bytes, int count) {
  // A negative count is LAME's error code, not a byte count.
  if (count < 0) {
    NSLog("The MP3 encoder failed");
    error_ = true;
    return false;
  }
  // A count of 0 writes nothing and is not an error.
  if (count > 0 && std::fwrite(bytes, 1, size_t(count), hw_) != size_t(count)) {
    NSLog("Cannot write %@", outputAudioURL_);
    error_ = true;
    return false;
  }
  return true;
}

void EditorToMP3::subWrite(uint8_t* bytes, size_t totalLength) {
  if (!hw_ || bytesPerFrame() == 0) return;
  // A frame is one float per channel: with 2 channels, 8192 bytes are 1024 frames, and a trailing
  // partial frame is dropped.
  const size_t frames = totalLength / bytesPerFrame();
  const auto* samples = reinterpret_cast<const float*>(bytes);
  // LAME's output for one call must fit its buffer: long reader buffers go in pieces.
  constexpr size_t kMaxFrames = 65536;
  for (size_t at = 0; at < frames; at += kMaxFrames) {
    const size_t n = std::min(kMaxFrames, frames - at);
    // Samples are interleaved, so frame `at` starts at float at × channels.
    if (!append(mp3buf_.data(), gf1_.encode(samples + at * numberOfChannels_, n, mp3buf_.data(), mp3buf_.size()))) return;
  }
}

void EditorToMP3::subStop(bool isLast) {
  if (hw_) {
    // The flush comes before fclose so that the encoder's last frames reach the file.
    append(mp3buf_.data(), gf1_.flush(mp3buf_.data(), mp3buf_.size()));
    if (std::fclose(hw_) != 0) error_ = true;
    hw_ = nullptr;
    gf1_.close();
    if (!cancelled_ && !error_) ID3Tags::shared().updateMp3Tags(outputAudioURL_);
  }
  commonFinish(isLast);
}
