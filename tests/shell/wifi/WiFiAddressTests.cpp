// The Wi-Fi panel's address text, the interface choice and the port setting.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/BDHost.h"
#include "shell/wifi/WiFiTransfer.h"

namespace {

TEST(WiFiAddress, DetailsJoinAddressAndHostWithPortUnless80) {
  struct Case {
    std::optional<std::string> address, host;
    uint16_t port;
    std::optional<std::string> details;
  };
  // Port 80 is left out of the URLs and any other port is appended. A host gains ".local" unless
  // it already has it, and a blank line separates the two URLs. A missing address leaves the host
  // line alone, and empty strings count as absent, giving nullopt.
  const std::vector<Case> cases = {
      {"192.168.1.5", "studio", 80, "http://192.168.1.5\n\nhttp://studio.local\n"},
      {"192.168.1.5", "studio.local", 8080, "http://192.168.1.5:8080\n\nhttp://studio.local:8080\n"},
      {"10.0.0.2", std::nullopt, 8080, "http://10.0.0.2:8080\n"},
      {std::nullopt, "studio", 80, "http://studio.local\n"},
      {"", "", 8080, std::nullopt},
      {std::nullopt, std::nullopt, 80, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WiFiTransfer::addressDetails(c.address, c.host, c.port), c.details)
        << c.address.value_or("-") << " " << c.host.value_or("-") << " " << c.port;
}

TEST(WiFiAddress, FirstUpNonLoopbackIPv4InListOrder) {
  sockaddr_in lo{}, down{}, v4{}, later{};
  sockaddr_in6 v6{};
  // The four IPv4 entries filled in by inet_pton; v6 only needs its family set.
  for (auto [addr, text] : {std::pair{&lo, "127.0.0.1"}, {&down, "10.1.1.1"}, {&v4, "192.168.7.9"}, {&later, "10.9.9.9"}}) {
    addr->sin_family = AF_INET;
    inet_pton(AF_INET, text, &addr->sin_addr);
  }
  v6.sin6_family = AF_INET6;
  // The list is built back to front, each entry pointing at the next, so from the head it runs lo,
  // tun0 with no address, eth0 down, wlan0 IPv6, wlan0 IPv4, then eth1.
  ifaddrs eLater{nullptr, const_cast<char*>("eth1"), IFF_UP, reinterpret_cast<sockaddr*>(&later), nullptr, nullptr, nullptr};
  ifaddrs eV4{&eLater, const_cast<char*>("wlan0"), IFF_UP, reinterpret_cast<sockaddr*>(&v4), nullptr, nullptr, nullptr};
  ifaddrs eV6{&eV4, const_cast<char*>("wlan0"), IFF_UP, reinterpret_cast<sockaddr*>(&v6), nullptr, nullptr, nullptr};
  ifaddrs eDown{&eV6, const_cast<char*>("eth0"), 0, reinterpret_cast<sockaddr*>(&down), nullptr, nullptr, nullptr};
  ifaddrs eNoAddr{&eDown, const_cast<char*>("tun0"), IFF_UP, nullptr, nullptr, nullptr, nullptr};
  ifaddrs eLo{&eNoAddr, const_cast<char*>("lo"), IFF_UP | IFF_LOOPBACK, reinterpret_cast<sockaddr*>(&lo), nullptr, nullptr, nullptr};
  EXPECT_EQ(BDHost::ipAddressIn(&eLo), "192.168.7.9");
  // Starting at the last entry gives that entry's own address.
  EXPECT_EQ(BDHost::ipAddressIn(&eLater), "10.9.9.9");
  EXPECT_EQ(BDHost::ipAddressIn(nullptr), std::nullopt);
  // Only loopback: nothing.
  ifaddrs onlyLo{nullptr, const_cast<char*>("lo"), IFF_UP | IFF_LOOPBACK, reinterpret_cast<sockaddr*>(&lo), nullptr, nullptr, nullptr};
  EXPECT_EQ(BDHost::ipAddressIn(&onlyLo), std::nullopt);
}

TEST(WiFiAddress, PortComesFromTheSettingWithItsDefault) {
  auto& defaults = NSUserDefaults::standardUserDefaults();
  EXPECT_EQ(WiFiTransfer::port(), 8080);
  // Out-of-range stored values such as 0, 70000 and -5 fall back to the default 8080, while 80 and
  // 9000 are kept.
  for (auto [stored, expected] : {std::pair<int64_t, int>{80, 80}, {9000, 9000}, {0, 8080}, {70000, 8080}, {-5, 8080}}) {
    defaults.setInteger(stored, WiFiTransfer::kPortKey);
    EXPECT_EQ(WiFiTransfer::port(), expected) << stored;
  }
}

}  // namespace
