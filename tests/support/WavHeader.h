#pragma once
// The 44-byte header of a PCM or float WAV, for fixtures of the tests and benchmarks.
#include <cstdint>
#include <string>

namespace wavheader {

inline void put16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
inline void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// A header for `dataBytes` bytes of samples at `rate` frames a second; format 1 is integer PCM,
// 3 IEEE float.
inline std::string header(uint32_t rate, uint16_t channels, uint16_t bits, uint16_t format, uint32_t dataBytes) {
  const uint16_t frameBytes = static_cast<uint16_t>(channels * bits / 8);
  std::string s = "RIFF";
  put32(s, 36 + dataBytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, format);
  put16(s, channels);
  put32(s, rate);
  put32(s, rate * frameBytes);
  put16(s, frameBytes);
  put16(s, bits);
  s += "data";
  put32(s, dataBytes);
  return s;
}

inline std::string monoPcm16(uint32_t rate, uint32_t dataBytes) { return header(rate, 1, 16, 1, dataBytes); }

}  // namespace wavheader
