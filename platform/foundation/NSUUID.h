#pragma once
// A random (version 4) UUID from libuuid. Threads: any.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class NSUUID {
 public:
  // A new random UUID.
  static NSUUID UUID();
  // Parses the 36-character text form (either case); nullopt for anything else.
  static std::optional<NSUUID> fromString(const std::string& text);

  // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F": upper case, with hyphens.
  std::string UUIDString() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }
  bool operator==(const NSUUID&) const = default;

 private:
  std::array<uint8_t, 16> bytes_{};
};
