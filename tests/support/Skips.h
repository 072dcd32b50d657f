#pragma once
// The two ways a test may end without running its checks.
//
// SKIP_WITHOUT_SERVICE(): something the test needs is missing here (a sound server, an X server, a
// session bus, a program, a second file system ...). Outside CI the test skips with the reason; in
// CI (CI=true), which provides everything the tests need, the same reason fails the test, so a
// broken start is never counted as a pass.
//     if (!server.running()) SKIP_WITHOUT_SERVICE() << "no PulseAudio server could be started here";
//
// SKIP_UNDER_SANITIZERS(): the test is left out of sanitizer builds by design (it judges the timing
// of a real sound server, which the sanitizers slow down). It skips there, in CI too; the optimised
// pass of scripts/test, where no test may skip, runs it.
//     SKIP_UNDER_SANITIZERS() << "the sound server's timing is judged";
//
// Both return from the calling function, as SKIP_WITHOUT_SERVICE() does (in SetUp() the body does not run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/support/Skips.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MURMELIO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MURMELIO_SANITIZED 1
#endif
#endif

namespace testsupport {

#ifdef MURMELIO_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// CI=true: every service a test needs is there (CI starts them or the tests start their own).
inline bool inCI() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

inline ::testing::TestPartResult::Type missingServiceOutcome() {
  return inCI() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* missingServiceHeadline() {
  return inCI() ? "A service this test needs is missing, and in CI that fails the test (CI provides every one)"
                : "A service this test needs is missing here";
}

// The first line of every skip under the sanitizers (scripts/test tells these skips from others).
inline constexpr const char* kSkippedUnderSanitizers = "Left out of sanitizer builds by design; the optimised build runs it";

}  // namespace testsupport

#define SKIP_WITHOUT_SERVICE() \
  return GTEST_MESSAGE_(::testsupport::missingServiceHeadline(), ::testsupport::missingServiceOutcome())

#define SKIP_UNDER_SANITIZERS()            \
  if (!::testsupport::kSanitized) {        \
  } else                                   \
    return GTEST_MESSAGE_(::testsupport::kSkippedUnderSanitizers, ::testing::TestPartResult::kSkip)
