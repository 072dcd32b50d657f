/*
 * Parses MPEG audio frame headers. length() checks the sync bits and the reserved codes, then
 * turns the bitrate, sample-rate and padding fields into the frame's byte length.
 * statedStreamBytes() uses that length to bound its search of the same frame for a Xing, Info or
 * VBRI block. Both read only the bytes they are given and keep no state.
 */
#include "platform/media/MpegAudioFrame.h"

#include <algorithm>
#include <cstring>

namespace mpegaudioframe {

namespace {

uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

}  // namespace

int length(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return 0;
  const int version = (data[1] >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
  const int layer = 4 - ((data[1] >> 1) & 3);
  const int bitrateIndex = data[2] >> 4, rateIndex = (data[2] >> 2) & 3, padding = (data[2] >> 1) & 1;
  // Rejects the reserved version and layer codes, bitrate index 0 (free format, whose length the
  // header does not give) and 15, and sample-rate code 3; every index used below then lies inside
  // its table.
  if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  static const int kbps[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const int rates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  // MPEG 2 halves the MPEG 1 rate and MPEG 2.5 quarters it: rate code 0 gives 44100, 22050 or
  // 11025 Hz.
  const int rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int bitrate = kbps[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
  if (layer == 1) return (12 * bitrate / rate + padding) * 4;
  // Example: MPEG 1 layer III at 128000 bit/s and 44100 Hz gives 144 × 128000 / 44100 = 417 bytes
  // by integer division, or 418 with padding. Layer III of MPEG 2 and 2.5 uses 72 because its
  // frames hold half the samples.
  return (layer == 3 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
}

std::optional<uint32_t> statedStreamBytes(const uint8_t* data, size_t size) {
  const int frame = length(data, size);
  if (frame <= 0 || ((data[1] >> 1) & 3) != 1) return std::nullopt;  // layer III only
  const bool mpeg1 = ((data[1] >> 3) & 3) == 3, mono = (data[3] >> 6) == 3;
  const size_t end = std::min(size, size_t(frame));
  // Xing and Info follow the side information, whose size depends on the version and channels.
  const size_t xing = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  // The block follows the 4-byte header and the side information, so it starts at byte 36 in an
  // MPEG 1 stereo frame; 12 bytes cover its tag, its flags and one count.
  if (xing + 12 <= end && (std::memcmp(data + xing, "Xing", 4) == 0 || std::memcmp(data + xing, "Info", 4) == 0)) {
    const uint32_t flags = be32(data + xing + 4);
    // Flag bit 1 says a byte count is present; flag bit 0 puts a frame count in front of it.
    const size_t bytesAt = xing + 8 + ((flags & 1) ? 4 : 0);  // the frame count comes first
    if (!(flags & 2) || bytesAt + 4 > end) return std::nullopt;
    const uint32_t bytes = be32(data + bytesAt);
    return bytes > 0 ? std::optional<uint32_t>(bytes) : std::nullopt;
  }
  // VBRI sits 32 bytes after the frame header: version, delay and quality, then the byte count.
  constexpr size_t kVbri = 4 + 32;
  // 14 bytes cover the tag, three 2-byte fields and the 4-byte count, which is read at offset 10.
  if (kVbri + 14 <= end && std::memcmp(data + kVbri, "VBRI", 4) == 0) {
    const uint32_t bytes = be32(data + kVbri + 10);
    return bytes > 0 ? std::optional<uint32_t>(bytes) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace mpegaudioframe
