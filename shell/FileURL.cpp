#include "shell/FileURL.h"

namespace {
// The value of one hex digit in either case; -1 for anything else, which toPath takes as a broken
// escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}
}  // namespace

namespace FileURL {
std::string fromPath(const std::string& path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble, then low nibble: a space (0x20) becomes "%20" and "%" (0x25) becomes "%25";
      // each byte of a multi-byte character is encoded on its own.
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

std::optional<std::string> toPath(const std::string& url) {
  std::string rest;
  for (const char* prefix : {"file://localhost/", "file:///"}) {
    const std::string p(prefix);
    if (url.size() >= p.size() && url.compare(0, p.size(), p) == 0) {
      rest = url.substr(p.size() - 1);  // keeps the leading "/"
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must be present: a trailing "%4" has no second digit and fails.
    const int high = i + 2 < rest.size() ? hexValue(rest[i + 1]) : -1;
    const int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    const char c = static_cast<char>(high * 16 + low);
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
  return path;
}
}  // namespace FileURL
