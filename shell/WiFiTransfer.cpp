/*
 * Reads the transfer port from user defaults and formats the panel's address lines from an
 * address, a host name and a port.
 */
#include "shell/WiFiTransfer.h"

#include "platform/foundation/NSUserDefaults.h"

namespace WiFiTransfer {

uint16_t port() {
  auto value = NSUserDefaults::standardUserDefaults().integerForKey(kPortKey);
  // Zero, negative or above 65535 (for example 70000) falls back to kDefaultPort, so the cast
  // below never truncates.
  if (value <= 0 || value > 65535) return kDefaultPort;
  return static_cast<uint16_t>(value);
}

std::optional<std::string> addressDetails(const std::optional<std::string>& address,
                                          const std::optional<std::string>& hostName, uint16_t port) {
  const std::string suffix = port == 80 ? std::string() : ":" + std::to_string(port);
  std::string a = address.value_or("");
  std::string h = hostName.value_or("");
  const std::string local = ".local";
  if (!h.empty() && (h.size() < local.size() || h.compare(h.size() - local.size(), local.size(), local) != 0))
    h += local;
  if (a.empty() && h.empty()) return std::nullopt;
  std::string details;
  if (!a.empty()) details += "http://" + a + suffix + "\n";
  if (!h.empty()) {
    if (!a.empty()) details += "\n";
    details += "http://" + h + suffix + "\n";
  }
  return details;
}

}  // namespace WiFiTransfer
