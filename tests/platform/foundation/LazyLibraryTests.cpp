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
