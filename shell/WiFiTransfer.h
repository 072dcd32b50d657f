#pragma once
// What the Wi-Fi transfer panel shows and where its server listens.
#include <cstdint>
#include <optional>
#include <string>

namespace WiFiTransfer {

// The user default holding the port; 8080 when unset or out of range.
inline constexpr const char* kPortKey = "WiFiTransferPort";
inline constexpr uint16_t kDefaultPort = 8080;
uint16_t port();

// The panel's details: "http://A[:PORT]" and/or "http://H.local[:PORT]" (".local" added when
// missing), with an empty line between them when both exist; ":PORT" is left out for port 80.
// nullopt when neither an address nor a host name is known (the panel shows the error then).
std::optional<std::string> addressDetails(const std::optional<std::string>& address,
                                          const std::optional<std::string>& hostName, uint16_t port);

}  // namespace WiFiTransfer
