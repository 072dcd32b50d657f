// DNS-SD publishing through the Avahi daemon, seen by avahi-browse; skipped where no daemon runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/foundation/NSLog.h"
#include "platform/services/DNSSDService.h"
#include "tests/support/Skips.h"

namespace {

std::string browse() {
  std::string out;
  if (FILE* p = popen("timeout 5 avahi-browse -p -t -r _http._tcp 2>/dev/null", "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

TEST(DNSSD, APublishedServiceIsSeenOnTheNetwork) {
  // avahi-browse -p escapes spaces, so the name has none.
  const std::string name = "Murmelio-test-" + std::to_string(getpid());
  {
    NSLogCapture log;
    DNSSDService service(name, "_http._tcp", 48123);
    if (!service.isPublishing()) {
      EXPECT_EQ(log.count("no Avahi daemon"), 1u);
      SKIP_WITHOUT_SERVICE() << "no Avahi daemon runs here";
    }
    if (system("command -v avahi-browse >/dev/null 2>&1") != 0) SKIP_WITHOUT_SERVICE() << "avahi-browse is not installed";
    // Publishing takes the daemon a moment (probing for the name).
    std::string seen;
    for (int i = 0; i < 20 && seen.find(";48123;") == std::string::npos; ++i) {
      seen = browse();
      if (seen.find(";48123;") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_NE(seen.find(name), std::string::npos) << seen;
    EXPECT_NE(seen.find(name + ";Web Site;local;"), std::string::npos) << seen;
    EXPECT_NE(seen.find(";48123;"), std::string::npos) << seen;
  }
}

}  // namespace
