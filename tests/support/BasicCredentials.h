#pragma once
// The value of an HTTP Authorization header with Basic credentials, as a browser sends it.
#include <string>

namespace testsupport {

inline std::string base64(const std::string& text) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int bits = 0, buffer = 0;
  for (unsigned char c : text) {
    buffer = ((buffer << 8) | c) & 0xFFFF;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += digits[(buffer >> bits) & 63];
    }
  }
  if (bits > 0) out += digits[(buffer << (6 - bits)) & 63];
  while (out.size() % 4) out += '=';
  return out;
}

// "Basic " and the base64 of "user:passcode".
inline std::string basicCredentials(const std::string& user, const std::string& passcode) {
  return "Basic " + base64(user + ":" + passcode);
}

}  // namespace testsupport
