// DNS-SD publishing through the Avahi daemon, seen by avahi-browse; skipped where no daemon runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/foundation/NSLog.h"
#include "platform/services/DNSSDService.h"

namespace {

std::string browse() {
  std::string out;
  if (FILE* p = popen("avahi-browse -p -t -r _http._tcp 2>/dev/null", "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

TEST(DNSSD, APublishedServiceIsSeenOnTheNetwork) {
  const std::string name = "Murmelio test " + std::to_string(getpid());
  {
    NSLogCapture log;
    DNSSDService service(name, "_http._tcp", 48123);
    if (!service.isPublishing()) {
      EXPECT_EQ(log.count("no Avahi daemon"), 1u);
      GTEST_SKIP() << "no Avahi daemon runs here";
    }
    if (system("command -v avahi-browse >/dev/null 2>&1") != 0) GTEST_SKIP() << "avahi-browse is not installed";
    std::string seen;
    for (int i = 0; i < 50 && seen.find(name) == std::string::npos; ++i) {
      seen = browse();
      if (seen.find(name) == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(seen.find(name), std::string::npos) << seen;
    EXPECT_NE(seen.find(";48123;"), std::string::npos) << seen;
  }
}

}  // namespace
