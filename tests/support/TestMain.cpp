// main() of every test executable: pins the environment before each test (see TestSupport.h).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <memory>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/TestSupport.h"

namespace {

class PinnedEnvironment : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    home_ = std::make_unique<testsupport::TempDir>();
    setenv("MURMELIO_HOME", home_->path().c_str(), 1);
    unsetenv("MURMELIO_CLOUD_DIR");
    NSLocale::setCurrentForTesting("");  // back to the environment's en_US / UTC
    NSTimeZone::setDefaultForTesting("");
    setenv("MURMELIO_AUDIO", "virtual", 1);
    setenv("MURMELIO_URL_OPENER", "none", 1);  // no test hands an address to the desktop by chance
    setenv("MURMELIO_SETTINGS_OPENER", "none", 1);  // nor starts its settings
    RunLoop::main().resetForTesting(true);
    NSDate::setNowProviderForTesting([] { return testsupport::kPinnedNow + RunLoop::main().now(); });
    auto state = std::make_shared<uint32_t>(12345);
    Random::setSourceForTesting([state] {
      *state = *state * 1664525u + 1013904223u;
      return *state;
    });
  }
  void OnTestEnd(const testing::TestInfo&) override {
    RunLoop::main().resetForTesting(true);
    home_.reset();
  }

 private:
  std::unique_ptr<testsupport::TempDir> home_;
};

}  // namespace

// The tests leave the user's home and /tmp as they found them: what the programs they start write
// for the user (a browser's crash reports, a sound client's runtime folder and its link) goes into
// a home of this process's own (the user's XDG folders follow it), removed at its end.
int runInHomeOfOwn(int argc, char** argv);

int main(int argc, char** argv) {
  testsupport::TempDir home;
  setenv("HOME", home.path().c_str(), 1);
  for (const char* derived : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(derived);
  setenv("PULSE_RUNTIME_PATH", (home.path() / "pulse").c_str(), 1);
  return runInHomeOfOwn(argc, argv);
}

int runInHomeOfOwn(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  setenv("LANG", "en_US.UTF-8", 1);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_RUNTIME_DIR");  // the single-instance socket of each test lies in its own data folder
  testing::InitGoogleTest(&argc, argv);
  RunLoop::main();  // this thread is the main thread
  testing::UnitTest::GetInstance()->listeners().Append(new PinnedEnvironment);
  const int result = RUN_ALL_TESTS();
  ProcessEnd::runBeforeExit();  // background workers stop before the statics they use go
  return result;
}
