/*
 * Walks an AMR file's frame headers once into a table of offsets, then decodes frame by frame from
 * a position kept as an index into that table; open, seekToFrame and decodeFrame keep status_ and
 * positioned_ in step so a failed seek stops decoding until the next seek.
 */
#include "platform/media/AmrReader.h"

#include <opencore-amrnb/interf_dec.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

constexpr char kMagic[] = "#!AMR\n";
// Frame types 0..7 are the speech modes (4.75 .. 12.2 kbit/s), 8 comfort noise, 9..14 carry no
// payload here, 15 is "no data".
constexpr uint8_t kPayload[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

size_t AmrReader::payloadSize(unsigned frameType) { return kPayload[frameType & 15]; }

bool AmrReader::isAmrFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[kMagicSize] = {};
  // Only the first six bytes are compared; the literal's trailing null is not.
  bool ok = std::fread(head, 1, kMagicSize, f) == kMagicSize && std::memcmp(head, kMagic, kMagicSize) == 0;
  std::fclose(f);
  return ok;
}

double AmrReader::durationOfFile(const std::string& path) {
  AmrReader reader;
  if (!reader.open(path)) return NAN;
  return reader.duration();
}

bool AmrReader::open(const std::string& path) {
  // Closing first resets every field, so a reader can be reopened.
  close();
  status_ = Status::Ok;
  error_.clear();
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    error_ = "Cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  char head[kMagicSize] = {};
  if (std::fread(head, 1, kMagicSize, file_) != kMagicSize || std::memcmp(head, kMagic, kMagicSize) != 0) {
    error_ = "Not an AMR file: " + path;
    close();
    return false;
  }
  if (!walk()) {
    error_ = "Cannot read " + path;
    close();
    return false;
  }
  decoder_ = Decoder_Interface_init();
  if (!decoder_) {
    error_ = "Cannot start the AMR decoder";
    close();
    return false;
  }
  // A file with no whole frames still opens, at the end with status EndOfFile.
  return seekToFrame(0);
}

// Reads the file in blocks and notes where every whole frame starts.
bool AmrReader::walk() {
  offsets_.clear();
  uint64_t pos = kMagicSize;  // file offset of buf[0]
  uint64_t frame = kMagicSize;  // offset of the next frame header
  std::vector<uint8_t> buf(64 * 1024);
  for (;;) {
    if (std::fseek(file_, long(pos), SEEK_SET) != 0) return false;
    size_t got = std::fread(buf.data(), 1, buf.size(), file_);
    if (got == 0) return !std::ferror(file_);
    const uint64_t end = pos + got;
    while (frame < end) {
      // The shift drops the header's three low bits and payloadSize masks off the top one, leaving
      // the frame type.
      const uint64_t frameEnd = frame + 1 + payloadSize(buf[frame - pos] >> 3);
      // E.g. a 31-byte payload whose header is at 65530 in a full block read from 6 (end 65542)
      // ends at 65562, so the block is read again starting at 65530.
      if (frameEnd > end && got == buf.size()) break;  // the frame runs into the next block
      if (frameEnd > end) return true;                 // cut inside its payload: not a frame
      offsets_.push_back(frame);
      frame = frameEnd;
    }
    if (got < buf.size()) return !std::ferror(file_);
    pos = frame;  // the next block starts at the first frame not yet walked
  }
}

void AmrReader::close() {
  if (decoder_) Decoder_Interface_exit(decoder_);
  decoder_ = nullptr;
  if (file_) std::fclose(file_);
  file_ = nullptr;
  offsets_.clear();
  next_ = 0;
  positioned_ = true;
}

bool AmrReader::seekToFrame(uint64_t frame) {
  if (!file_) return false;
  next_ = std::min<uint64_t>(frame, offsets_.size());
  status_ = next_ < offsets_.size() ? Status::Ok : Status::EndOfFile;
  // The end needs no fseek: decodeFrame stops there by index.
  positioned_ = next_ == offsets_.size() || std::fseek(file_, long(offsets_[next_]), SEEK_SET) == 0;
  if (!positioned_) status_ = Status::Error;
  return positioned_;
}

uint64_t AmrReader::frameAt(double seconds) const {
  if (!(seconds > 0)) return 0;
  // The small margin absorbs division error: 0.06 / 0.02 is 2.9999999999999996, which would
  // otherwise floor to frame 2 instead of 3.
  double frame = std::floor(seconds / kFrameSeconds + 1e-9);
  return frame >= double(offsets_.size()) ? offsets_.size() : uint64_t(frame);
}

bool AmrReader::decodeFrame(int16_t* out) {
  if (!file_ || !positioned_ || next_ >= offsets_.size()) {
    // After a failed seek the Error status is kept.
    if (file_ && positioned_) status_ = Status::EndOfFile;
    return false;
  }
  // One header byte plus the largest payload fits kMaxFrameBytes.
  uint8_t frame[kMaxFrameBytes] = {};
  if (std::fread(frame, 1, 1, file_) != 1) {
    status_ = Status::Error;
    return false;
  }
  const size_t payload = payloadSize(frame[0] >> 3);
  if (payload > 0 && std::fread(frame + 1, 1, payload, file_) != payload) {
    status_ = Status::Error;
    return false;
  }
  Decoder_Interface_Decode(decoder_, frame, out, 0);
  ++next_;
  return true;
}
