// The launch's repair of unfinished takes opens only the takes changed since its last complete
// check; every take that may have been left unfinished since then is still repaired.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/library/LibraryFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A mono 16-bit WAV of `dataBytes` whose size fields were never written, as a killed take leaves it.
std::string unfinishedWav(uint32_t dataBytes) {
  std::string s = "RIFF----WAVEfmt ";
  s += std::string("\x10\0\0\0\x01\0\x01\0\x80\x3e\0\0\0\x7d\0\0\x02\0\x10\0", 20);
  s += "data----";
  put32(s, 4, 0xFFFFFFFF);
  put32(s, 40, 0xFFFFFFFF);
  return s + std::string(dataBytes, '\x01');
}

uint32_t dataSizeField(const fs::path& path) {
  const std::string bytes = testsupport::readFile(path);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(40 + i));
  return v;
}

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Waits (watchdog 10 s) until the kernel's file clock has moved past the status-change time of
// `path`, so that a check begun now counts the file as looked at.
void waitForTheFileClockToPass(const fs::path& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (nanoseconds(now) > nanoseconds(st.st_ctim)) return;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file clock stands still";
    std::this_thread::yield();
  }
}

class TakeRepairCheck : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    fs::create_directories(documents() / "Folder");
    fs::create_directories(library());
  }
  fs::path take() { return documents() / "Folder" / "Take.wav"; }
  static constexpr uint32_t kData = 3200;
};

TEST_F(TakeRepairCheck, ATakeWrittenAfterACompleteCheckIsRepairedByTheNext) {
  store().repairUnfinishedTakes();  // nothing to look at: a complete check
  testsupport::writeFile(take(), unfinishedWav(kData));
  setMtime(take(), 1.0e9);  // an old date does not hide it
  store().repairUnfinishedTakes();
  EXPECT_EQ(dataSizeField(take()), kData);
}

TEST_F(TakeRepairCheck, ATakeMovedInFromOutsideWithAnOldDateIsRepaired) {
  const fs::path outside = library() / "Take.wav";
  testsupport::writeFile(outside, unfinishedWav(kData));
  setMtime(outside, 1.0e9);
  waitForTheFileClockToPass(outside);
  store().repairUnfinishedTakes();
  fs::rename(outside, take());  // its status changes, its dates stay older than the check
  store().repairUnfinishedTakes();
  EXPECT_EQ(dataSizeField(take()), kData);
}

TEST_F(TakeRepairCheck, ATakeLockedByItsWriterDuringACheckIsRepairedOnceTheLockIsGone) {
  testsupport::writeFile(take(), unfinishedWav(kData));
  waitForTheFileClockToPass(take());
  {
    const int writer = ::open(take().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    store().repairUnfinishedTakes();
    ::close(writer);
  }
  EXPECT_EQ(dataSizeField(take()), 0xFFFFFFFFu);  // left alone while written
  store().repairUnfinishedTakes();
  EXPECT_EQ(dataSizeField(take()), kData);
}

TEST_F(TakeRepairCheck, ATakeUnchangedSinceACompleteCheckIsNotOpenedAgain) {
  testsupport::writeFile(take(), unfinishedWav(kData));
  store().repairUnfinishedTakes();
  ASSERT_EQ(dataSizeField(take()), kData);
  waitForTheFileClockToPass(take());
  store().repairUnfinishedTakes();  // looks at the repaired file once more: finished
  // A lock on the file would make a check that opens it leave it for later; this one never meets it.
  const int writer = ::open(take().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  const fs::path mark = library() / "RepairCheck";
  const std::string before = testsupport::readFile(mark);
  waitForTheFileClockToPass(mark);
  store().repairUnfinishedTakes();
  ::close(writer);
  EXPECT_NE(testsupport::readFile(mark), before) << "the check met the lock: it opened the unchanged take";
}

}  // namespace
