#pragma once
// Reads an AMR-NB storage file ("#!AMR\n", then frames of one header byte and the payload its
// frame type calls for) and decodes it with opencore-amr into 8 kHz mono 16-bit samples.
//
// Every frame lasts 20 ms whatever its type: the eight speech modes, comfort noise (SID, type 8)
// and no-data frames (type 15) alike. open() walks the frame headers once and keeps where each
// frame starts, so the duration and any seek are exact for files that mix modes. A frame whose
// payload runs past the end of the file (a take cut by a kill) is not counted. A file whose
// first six bytes are not the magic is refused.
//
// The probe, the AMR player and the editor's AMR input share this class.
//
// Threads: one thread at a time (callers serialize). decodeFrame reads at most 32 bytes and
// allocates nothing.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class AmrReader {
 public:
  static constexpr double kSampleRate = 8000;
  static constexpr size_t kFrameSamples = 160;
  static constexpr double kFrameSeconds = 0.02;
  static constexpr size_t kMagicSize = 6;
  static constexpr size_t kMaxFrameBytes = 32;

  // Payload bytes after the header byte for frame types 0..15.
  static size_t payloadSize(unsigned frameType);
  // Whether the file starts with the AMR magic.
  static bool isAmrFile(const std::string& path);
  // Seconds from the frame headers; NaN when the file cannot be read as AMR.
  static double durationOfFile(const std::string& path);

  AmrReader() = default;
  ~AmrReader() { close(); }
  AmrReader(const AmrReader&) = delete;
  AmrReader& operator=(const AmrReader&) = delete;

  // Opens the file, checks the magic, walks the frames and sets up the decoder. False (with
  // errorMessage(); not logged) when any of it fails; nothing stays open then.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return file_ != nullptr; }
  const std::string& errorMessage() const { return error_; }

  uint64_t frameCount() const { return offsets_.size(); }
  double duration() const { return double(frameCount()) * kFrameSeconds; }
  // The frame decodeFrame reads next.
  uint64_t framePosition() const { return next_; }
  // Moves to `frame` (at most frameCount(): the end). False when the file cannot seek.
  bool seekToFrame(uint64_t frame);
  // The frame that holds `seconds` (clamped to 0..frameCount()).
  uint64_t frameAt(double seconds) const;

  // Decodes the next frame into kFrameSamples samples. False at the end or on a read error
  // (status() tells which).
  bool decodeFrame(int16_t* out);
  enum class Status { Ok, EndOfFile, Error };
  Status status() const { return status_; }

 private:
  bool walk();

  FILE* file_ = nullptr;
  void* decoder_ = nullptr;
  std::vector<uint64_t> offsets_;  // byte offset of each whole frame's header
  uint64_t next_ = 0;
  bool positioned_ = true;  // the stream stands at offsets_[next_]
  Status status_ = Status::Ok;
  std::string error_;
};
