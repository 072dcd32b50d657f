#pragma once
// The 44-byte header of a mono 16-bit PCM WAV, for the benchmarks' fixtures.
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

// A header for `dataBytes` bytes of samples at `rate` frames a second.
inline std::string monoPcm16(uint32_t rate, uint32_t dataBytes) {
  std::string s = "RIFF";
  put32(s, 36 + dataBytes);
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);
  put16(s, 1);
  put32(s, rate);
  put32(s, rate * 2);
  put16(s, 2);
  put16(s, 16);
  s += "data";
  put32(s, dataBytes);
  return s;
}

}  // namespace wavheader
