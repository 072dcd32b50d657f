#pragma once
// The address a browser on the local network reaches this machine at.
#include <ifaddrs.h>

#include <optional>
#include <string>

class BDHost {
 public:
  // The dotted-quad address of the first IPv4 entry of an interface that is up and not loopback, in
  // the system's interface order; nullopt when there is none or the list cannot be read.
  static std::optional<std::string> ipAddress();
  // The same choice over a given list (the tests hand in their own).
  static std::optional<std::string> ipAddressIn(const struct ifaddrs* list);
};
