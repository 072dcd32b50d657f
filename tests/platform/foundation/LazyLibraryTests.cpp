// A library opened at its first use: a missing library and a missing function fail with a reason
// that names them (every time they are asked), a present one gives callable functions.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/NSLog.h"
#include "platform/foundation/LazyLibrary.h"

namespace {

struct Case {
  const char* soname;
  const char* function;
  bool loads;
  const char* reasonNames;  // what the error must name when it does not load
};

}  // namespace

TEST(LazyLibrary, LoadsOnlyWhatExistsAndSaysWhatIsMissing) {
  const Case cases[] = {
      {"libm.so.6", "cos", true, ""},
      {"libm.so.6", "no_such_function_here", false, "no_such_function_here"},
      {"libmurmelio-absent.so.9", "cos", false, "libmurmelio-absent.so.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.soname) + " " + c.function);
    NSLogCapture log;
    double (*function)(double) = nullptr;
    LazyLibrary library(c.soname, [&](LazyLibrary& lib) { return lib.find(function, c.function); });
    EXPECT_EQ(library.load(), c.loads);
    EXPECT_EQ(library.load(), c.loads) << "the answer stays the same";
    if (c.loads) {
      ASSERT_NE(function, nullptr);
      EXPECT_DOUBLE_EQ(function(0.0), 1.0);
      EXPECT_TRUE(library.error().empty());
      EXPECT_EQ(log.lines().size(), 0u);
    } else {
      EXPECT_NE(library.error().find(c.reasonNames), std::string::npos) << library.error();
      EXPECT_EQ(log.count(c.reasonNames), 1u) << "logged once, however often asked";
    }
  }
}

#if defined(__x86_64__) && defined(MURMELIO_LAZY_IMPORTS)

#include <lame/lame.h>

#include <fstream>

namespace {

// LAME is not otherwise loaded by these tests: its imports show when the library is mapped.
LazyLibrary& lameForTest() {
  static LazyLibrary library("libmp3lame.so.0");
  return library;
}
LazyLibrary& absentForTest() {
  static LazyLibrary library("libmurmelio-absent.so.9");
  return library;
}

bool mapped(const std::string& soname) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("/" + soname) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int murmelio_absent_function(int);

MURMELIO_LAZY_IMPORT(lameForTest, lame_init)
MURMELIO_LAZY_IMPORT(lameForTest, lame_set_scale)
MURMELIO_LAZY_IMPORT(lameForTest, lame_get_scale)
MURMELIO_LAZY_IMPORT(lameForTest, lame_set_num_channels)
MURMELIO_LAZY_IMPORT(lameForTest, lame_get_num_channels)
MURMELIO_LAZY_IMPORT(lameForTest, lame_close)
MURMELIO_LAZY_IMPORT(absentForTest, murmelio_absent_function)

// An imported function maps its library at its first call, not before, and reaches it with its
// arguments intact, integer and floating-point registers alike, on the binding call and after it.
TEST(LazyLibraryImport, MapsTheLibraryAtTheFirstCallAndPassesEveryArgumentThrough) {
  ASSERT_FALSE(mapped("libmp3lame.so.0")) << "already mapped before the first call";
  lame_global_flags* flags = lame_init();
  ASSERT_NE(flags, nullptr);
  EXPECT_TRUE(mapped("libmp3lame.so.0"));
  // Each setter's first call binds it: the pointer and the float arrive as passed.
  EXPECT_EQ(lame_set_scale(flags, 0.375f), 0);
  EXPECT_EQ(lame_get_scale(flags), 0.375f);
  EXPECT_EQ(lame_set_num_channels(flags, 1), 0);
  EXPECT_EQ(lame_get_num_channels(flags), 1);
  EXPECT_EQ(lame_set_scale(flags, 1.5f), 0);
  EXPECT_EQ(lame_get_scale(flags), 1.5f);
  lame_close(flags);
}

// A call into a library that is not installed ends the program and says which library it was.
TEST(LazyLibraryImportDeathTest, ACallIntoAMissingLibraryEndsTheProgramNamingIt) {
  EXPECT_DEATH(murmelio_absent_function(1), "libmurmelio-absent.so.9");
}

#endif
