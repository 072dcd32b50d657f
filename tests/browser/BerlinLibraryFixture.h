#pragma once
// The calendar and moments tests' library: read in German in Berlin, with the settings and the
// controller factory fresh for each test, and recordings made at given local times.
#include <string>

#include "platform/foundation/RunLoop.h"
#include "shell/ControllerFactory.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace browsertest {

class BerlinLibraryTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    resetSettings();
    ControllerFactory::resetForTesting();
    pin("de_DE", "Europe/Berlin");  // now: Saturday 2026-03-14 11:15
  }
  // The test's own controllers are let go of before this.
  void TearDown() override {
    RunLoop::main().runUntilIdle();
    ControllerFactory::resetForTesting();
    Settings::resetForTesting();
    LibraryTest::TearDown();
  }

  // A short recording named `name`, made at the local time `when` ("2026-03-29 03:30").
  void record(const std::string& name, const std::string& when) {
    makeFile(documents() / name, localDate(when).timeIntervalSince1970(), testsupport::silentWav(8000, 800));
  }
};

}  // namespace browsertest
