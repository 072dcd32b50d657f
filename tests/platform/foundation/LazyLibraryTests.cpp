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

#include <dlfcn.h>
#include <lame/lame.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// LAME is not otherwise loaded by these tests: its imports show when the library is mapped.
LazyLibrary& lameForTest() {
  static LazyLibrary library("libmp3lame.so.0");
  return library;
}
// libm opened a second time, for its Bessel function jnf, which nothing else here calls.
LazyLibrary& libmForTest() {
  static LazyLibrary library("libm.so.6");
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
MURMELIO_LAZY_IMPORT(lameForTest, lame_set_quality)
MURMELIO_LAZY_IMPORT(lameForTest, lame_get_quality)
MURMELIO_LAZY_IMPORT(libmForTest, jnf)
MURMELIO_LAZY_IMPORT(absentForTest, murmelio_absent_function)

// An imported function maps its library at its first call, not before, and reaches it with its
// arguments intact, integer and floating-point registers alike, on the binding call and after it.
TEST(LazyLibraryImport, MapsTheLibraryAtTheFirstCallAndPassesEveryArgumentThrough) {
  ASSERT_FALSE(mapped("libmp3lame.so.0")) << "already mapped before the first call";
  lame_global_flags* flags = lame_init();
  ASSERT_NE(flags, nullptr);
  EXPECT_TRUE(mapped("libmp3lame.so.0"));
  // The library's other imports were bound as it opened: the pointer and the float arrive as passed.
  EXPECT_EQ(lame_set_scale(flags, 0.375f), 0);
  EXPECT_EQ(lame_get_scale(flags), 0.375f);
  EXPECT_EQ(lame_set_num_channels(flags, 1), 0);
  EXPECT_EQ(lame_get_num_channels(flags), 1);
  EXPECT_EQ(lame_set_scale(flags, 1.5f), 0);
  EXPECT_EQ(lame_get_scale(flags), 1.5f);
  lame_close(flags);
}

// The call that opens the library and binds it keeps its integer and floating-point arguments.
TEST(LazyLibraryImport, TheBindingCallPassesIntegerAndFloatArgumentsThrough) {
  void* libm = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(libm, nullptr);
  auto direct = reinterpret_cast<float (*)(int, float)>(dlsym(libm, "jnf"));
  ASSERT_NE(direct, nullptr);
  volatile int order = 2;
  volatile float x = 1.5f;
  EXPECT_EQ(jnf(order, x), direct(2, 1.5f)) << "the binding call";
  order = 3;
  x = 2.25f;
  EXPECT_EQ(jnf(order, x), direct(3, 2.25f)) << "a call after it";
  dlclose(libm);
}

namespace {

// Whether a byte comes on `fd` within `seconds`.
bool byteWithin(int fd, double seconds) {
  pollfd p{fd, POLLIN, 0};
  char byte = 0;
  return ::poll(&p, 1, int(seconds * 1000)) == 1 && ::read(fd, &byte, 1) == 1;
}

}  // namespace

// Every import of a library is bound when the library opens: the first call of one, made while
// another thread opens a library (whose constructor holds the dynamic loader meanwhile), goes
// through at once instead of waiting for that open to end.
TEST(LazyLibraryImport, AFirstCallWhileAnotherThreadOpensALibraryDoesNotWaitForIt) {
  lame_global_flags* flags = lame_init();  // opens LAME
  ASSERT_NE(flags, nullptr);
  ASSERT_EQ(lame_set_quality(flags, 7), 0);
  int entered[2], release[2], go[2], done[2];
  ASSERT_EQ(::pipe(entered), 0);
  ASSERT_EQ(::pipe(release), 0);
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  // The caller's thread exists before the loader is held (starting a thread may need it too).
  int quality = -1;
  std::thread caller([&] {
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) return;
    quality = lame_get_quality(flags);  // its first call
    [[maybe_unused]] ssize_t put = ::write(done[1], &byte, 1);
  });
  ::setenv("MURMELIO_LOADER_HOLD_ENTERED", std::to_string(entered[1]).c_str(), 1);
  ::setenv("MURMELIO_LOADER_HOLD_RELEASE", std::to_string(release[0]).c_str(), 1);
  void* held = nullptr;
  std::thread opener([&] { held = dlopen(MURMELIO_LOADER_HOLD, RTLD_NOW | RTLD_LOCAL); });
  const bool holding = byteWithin(entered[0], 10);
  char byte = 1;
  EXPECT_TRUE(holding) << "the held library's constructor did not run: " << MURMELIO_LOADER_HOLD;
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  const bool answered = byteWithin(done[0], 5);
  EXPECT_TRUE(answered) << "the call waited for the other thread's library open";
  // The open ends; the call goes through then at the latest.
  ASSERT_EQ(::write(release[1], &byte, 1), 1);
  opener.join();
  caller.join();
  ::unsetenv("MURMELIO_LOADER_HOLD_ENTERED");
  ::unsetenv("MURMELIO_LOADER_HOLD_RELEASE");
  EXPECT_NE(held, nullptr) << dlerror();
  EXPECT_EQ(quality, 7) << "the argument reached the library and its answer came back";
  if (held) dlclose(held);
  for (int fd : {entered[0], entered[1], release[0], release[1], go[0], go[1], done[0], done[1]}) ::close(fd);
  lame_close(flags);
}

// A call into a library that is not installed ends the program and says which library it was.
TEST(LazyLibraryImportDeathTest, ACallIntoAMissingLibraryEndsTheProgramNamingIt) {
  EXPECT_DEATH(murmelio_absent_function(1), "libmurmelio-absent.so.9");
}

#endif
