/*
 * Picks this machine's IPv4 address from the system's interface list. ipAddress() reads and frees
 * the list, and ipAddressIn() walks it.
 */
#include "platform/services/BDHost.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

std::optional<std::string> BDHost::ipAddressIn(const struct ifaddrs* list) {
  for (const struct ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Entries with no address, or with a family other than IPv4, are skipped.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::string> BDHost::ipAddress() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  auto address = ipAddressIn(list);
  // The text was already copied into a string, so the result outlives the freed list.
  freeifaddrs(list);
  return address;
}
