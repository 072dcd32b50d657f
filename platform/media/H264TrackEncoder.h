#pragma once
// The video track of the asset writer: 32-bit ARGB frames encoded to H.264 by libx264 (through
// libavcodec) at given presentation times, kept in memory, and written next to the audio of a
// finished MPEG-4 file by remuxing it (the audio packets are copied, never re-encoded).
//
// Threads: one thread at a time (the writer's).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/CVPixelBuffer.h"

class H264TrackEncoder {
 public:
  H264TrackEncoder();
  ~H264TrackEncoder();
  H264TrackEncoder(const H264TrackEncoder&) = delete;
  H264TrackEncoder& operator=(const H264TrackEncoder&) = delete;

  // False (with `error`) when the encoder cannot be opened for the size.
  bool open(int width, int height, std::string& error);
  // Encodes one frame shown from `seconds` on; times must rise. False for a buffer of another
  // size or format, a time not after the last one, or an encoder failure.
  bool append(const CVPixelBufferRef& buffer, int64_t seconds);
  // Drains the encoder. Then `mux` writes the frames beside the audio of the MPEG-4 file at
  // `path` (replacing it through a temporary file in the same folder). False with `error` set.
  bool finish(std::string& error);
  bool mux(const std::string& path, std::string& error);
  int64_t framesAppended() const { return frames_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  int64_t frames_ = 0;
  int64_t lastSeconds_ = -1;
};
