#pragma once
// File addresses handed to the application ("file:///path"): built from a path with every byte
// outside the unreserved set and "/" percent-encoded, and read back into the path they name.
#include <optional>
#include <string>

namespace FileURL {
// "/a b/c%.wav" → "file:///a%20b/c%25.wav".
std::string fromPath(const std::string& path);
// The absolute path a "file://" address names ("file://localhost/..." included), percent-decoded.
// Empty for another scheme or host, a relative path, a broken escape or an escaped NUL.
std::optional<std::string> toPath(const std::string& url);
}  // namespace FileURL
