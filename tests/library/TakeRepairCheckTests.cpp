// The repair of unfinished takes, run as a walk of its own and folded into the launch load's
// listing: both look at the same takes of the device library, open only the takes changed since
// the last complete check, and still repair every take that may have been left unfinished since.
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
#include <vector>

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

enum class Way { OwnWalk, LaunchLoad };

class TakeRepairCheck : public LibraryTest, public testing::WithParamInterface<Way> {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    fs::create_directories(documents() / "Folder");
    fs::create_directories(library());
  }
  fs::path take() { return documents() / "Folder" / "Take.wav"; }
  // One check, the way under test: the launch load starts from a store that has listed nothing.
  void check() {
    if (GetParam() == Way::OwnWalk) {
      store().repairUnfinishedTakes();
      return;
    }
    store().resetForTesting();
    store().loadRecords();
  }
  static constexpr uint32_t kData = 3200;
};

TEST_P(TakeRepairCheck, ATakeWrittenAfterACompleteCheckIsRepairedByTheNext) {
  check();  // nothing to look at: a complete check
  testsupport::writeFile(take(), unfinishedWav(kData));
  setMtime(take(), 1.0e9);  // an old date does not hide it
  check();
  EXPECT_EQ(dataSizeField(take()), kData);
}

TEST_P(TakeRepairCheck, ATakeMovedInFromOutsideWithAnOldDateIsRepaired) {
  const fs::path outside = library() / "Take.wav";
  testsupport::writeFile(outside, unfinishedWav(kData));
  setMtime(outside, 1.0e9);
  waitForTheFileClockToPass(outside);
  check();
  fs::rename(outside, take());  // its status changes, its dates stay older than the check
  check();
  EXPECT_EQ(dataSizeField(take()), kData);
}

// The clock was set back after a check (a dual-boot clock, a manual fix) and a take was killed
// in the gap: the take changed "before" the last check by the clock, yet that check never saw it.
TEST_P(TakeRepairCheck, ATakeKilledWhileTheClockStoodBeforeTheLastCheckIsRepaired) {
  const fs::path finished = documents() / "Folder" / "Finished.wav";
  testsupport::writeFile(finished, unfinishedWav(kData));
  check();  // a complete check: it saw Finished.wav, repaired
  ASSERT_EQ(dataSizeField(finished), kData);
  testsupport::writeFile(take(), unfinishedWav(kData));
  waitForTheFileClockToPass(take());
  // What the last check left, as a check would have written it had it run at this moment on a
  // clock that has been set back since: a mark past the take's change.
  const fs::path mark = library() / "RepairCheck";
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::string record = testsupport::readFile(mark);
  const std::string stamp = std::to_string(nanoseconds(now));
  const size_t firstLineEnd = record.find('\n');
  record = firstLineEnd == std::string::npos ? stamp : stamp + "\n" + record.substr(firstLineEnd + 1);
  testsupport::writeFile(mark, record);
  check();
  EXPECT_EQ(dataSizeField(take()), kData);
  EXPECT_EQ(dataSizeField(finished), kData);
}

TEST_P(TakeRepairCheck, ATakeLockedByItsWriterDuringACheckIsRepairedOnceTheLockIsGone) {
  testsupport::writeFile(take(), unfinishedWav(kData));
  waitForTheFileClockToPass(take());
  {
    const int writer = ::open(take().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    check();
    ::close(writer);
  }
  EXPECT_EQ(dataSizeField(take()), 0xFFFFFFFFu);  // left alone while written
  check();
  EXPECT_EQ(dataSizeField(take()), kData);
}

TEST_P(TakeRepairCheck, ATakeUnchangedSinceACompleteCheckIsNotOpenedAgain) {
  testsupport::writeFile(take(), unfinishedWav(kData));
  check();
  ASSERT_EQ(dataSizeField(take()), kData);
  waitForTheFileClockToPass(take());
  check();  // looks at the repaired file once more: finished
  // A lock on the file would make a check that opens it leave it for later; this one never meets it.
  const int writer = ::open(take().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  const fs::path mark = library() / "RepairCheck";
  const std::string before = testsupport::readFile(mark);
  waitForTheFileClockToPass(mark);
  check();
  ::close(writer);
  EXPECT_NE(testsupport::readFile(mark), before) << "the check met the lock: it opened the unchanged take";
}

// A record lists its takes in any order (an older version wrote them unordered): each is still
// found, so no unchanged take is opened again.
TEST_P(TakeRepairCheck, ATakeListedAnywhereInTheRecordIsNotOpenedAgain) {
  const std::vector<fs::path> takes = {take(), documents() / "Folder" / "B.wav", documents() / "Folder" / "C.wav"};
  for (const fs::path& t : takes) testsupport::writeFile(t, unfinishedWav(kData));
  check();
  for (const fs::path& t : takes) waitForTheFileClockToPass(t);
  check();  // looks at the repaired files once more: finished
  const fs::path mark = library() / "RepairCheck";
  const std::string record = testsupport::readFile(mark);
  const size_t firstLineEnd = record.find('\n');
  ASSERT_NE(firstLineEnd, std::string::npos);
  std::vector<std::string> lines;
  for (size_t at = firstLineEnd + 1; at < record.size();) {
    const size_t end = record.find('\n', at);
    lines.push_back(record.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), takes.size());
  std::string reversed = record.substr(0, firstLineEnd + 1);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) reversed += *it + "\n";
  testsupport::writeFile(mark, reversed);
  // A check that opened a take would meet its writer's lock and leave it out of the next record.
  std::vector<int> writers;
  for (const fs::path& t : takes) {
    writers.push_back(::open(t.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(writers.back(), 0);
    ASSERT_EQ(::flock(writers.back(), LOCK_EX), 0);
  }
  check();
  for (int fd : writers) ::close(fd);
  const std::string after = testsupport::readFile(mark);
  for (const std::string& line : lines) EXPECT_NE(after.find(line + "\n"), std::string::npos) << line;
}

TEST_P(TakeRepairCheck, LooksAtEveryFolderOfTheDeviceLibraryButNoLinkedOne) {
  // Where a take lies: the load lists some of these folders and leaves others out (the share
  // inbox, temporary and invalid names, the folders below a reminder folder), the check looks at
  // all of them; names starting with a dot are temporary files, and a folder reached through a
  // link is never the check's.
  const fs::path outside = library() / "Elsewhere";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, documents() / "Link");
  fs::create_directories(documents() / "Reminder");
  testsupport::writeFile(documents() / "Reminder.plist", "");
  const struct {
    fs::path take;
    bool repaired;
  } cases[] = {
      {documents() / "Loose.WAV", true},
      {documents() / "Folder" / "Sub" / "Take.wav", true},
      {documents() / "Inbox" / "Take.wav", true},
      {documents() / ".Saved.tmp-a1B2c3" / "Take.wav", true},
      {documents() / "Reminder" / "Take.wav", true},
      {documents() / "Reminder" / "Sub" / "Take.wav", true},
      {documents() / "Not \xff UTF-8" / "Take.wav", true},
      {documents() / "Folder" / "Not \xff UTF-8.wav", true},
      {documents() / "Folder" / ".Take.wav", false},
      {outside / "Take.wav", false},
  };
  for (const auto& c : cases) testsupport::writeFile(c.take, unfinishedWav(kData));
  check();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.take.string());
    EXPECT_EQ(dataSizeField(c.take), c.repaired ? kData : 0xFFFFFFFFu);
  }
  EXPECT_TRUE(fs::exists(library() / "RepairCheck")) << "a check that left nothing behind is complete";
}

using TakeRepairInTheLoad = LibraryTest;

TEST_F(TakeRepairInTheLoad, ATakeRepairedWhileItsFolderIsListedIsListedOnceWithTheRepairedFacts) {
  // An odd byte of a half-written frame: the repair cuts it, so the file gets shorter.
  const fs::path take = documents() / "Folder" / "Take.wav";
  testsupport::writeFile(take, unfinishedWav(3201));
  setMtime(take, 1.6e9);
  store().loadRecords();
  ASSERT_EQ(fs::file_size(take), 44u + 3200u) << "the load repaired the take";
  auto folder = store().itemWithKey(local() + "/Folder");
  ASSERT_TRUE(folder);
  EXPECT_EQ(names(folder), std::vector<std::string>{"Take.wav"});
  auto node = store().itemWithKey(local() + "/Folder/Take.wav");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->size(), 44u + 3200u);
  ASSERT_TRUE(node->date());
  EXPECT_DOUBLE_EQ(node->date()->timeIntervalSince1970(), 1.6e9);
  EXPECT_EQ(store().generateTimelineRecords().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, TakeRepairCheck, testing::Values(Way::OwnWalk, Way::LaunchLoad),
                         [](const testing::TestParamInfo<Way>& info) {
                           return info.param == Way::OwnWalk ? "OwnWalk" : "LaunchLoad";
                         });

}  // namespace
