/*
 * Sets up and tears down the library test fixture and gives it helpers that build a library on
 * disk. SetUp and TearDown both reset the shared RecordsManager, so every test starts with no
 * roots loaded. TearDown first waits on the search index. The file and folder helpers write the
 * entry before stamping its times, so that creating it cannot move the date. The listing helpers
 * return names either in the tree's own order or sorted from disk.
 */
#include "tests/library/LibraryFixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "library/Settings.h"
#include "platform/foundation/PropertyList.h"
#include "platform/services/CSSearchableIndex.h"
#include "platform/services/LocalNotificationCenter.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

void LibraryTest::SetUp() {
  RecordsManager::shared().resetForTesting();
  Settings::setPasscodeHashCostForTesting(true);  // passcodes are set and checked many times over
  LocalNotificationCenter::shared().start();  // the schedule of this test's data home: empty
}

void LibraryTest::TearDown() {
  // The search index works on its own thread in the current data home; let it finish this test's
  // writes before the next test gets another home.
  CSSearchableIndex::defaultSearchableIndex().allIdentifiers();
  RecordsManager::shared().resetForTesting();
}

fs::path LibraryTest::documents() const { return fs::path(RecordsManager::shared().documentRoot()); }

fs::path LibraryTest::library() const { return fs::path(RecordsManager::shared().libraryRoot()); }

void LibraryTest::setMtime(const fs::path& path, double mtime) {
  timespec times[2];
  // Whole seconds and the fraction are split, and access and modification times get the same
  // value: 1.7e9 + 0.25 gives tv_sec 1700000000 and tv_nsec 250000000.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(std::floor(mtime));
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((mtime - std::floor(mtime)) * 1e9);
  // AT_SYMLINK_NOFOLLOW stamps a link itself, not its target. A failed ASSERT returns only from
  // this helper, and the caller goes on running.
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

void LibraryTest::makeFile(const fs::path& path, double mtime, const std::string& content) {
  // Writing comes first because writing would otherwise overwrite the date set here.
  testsupport::writeFile(path, content);
  setMtime(path, mtime);
}

void LibraryTest::makeDir(const fs::path& path, double mtime) {
  // Adding entries to this folder afterwards changes its modification time again, so make a
  // folder's contents before stamping it.
  fs::create_directories(path);
  setMtime(path, mtime);
}

void LibraryTest::makeSideFile(const fs::path& path, const std::string& key, double time, int64_t repeats) {
  PlistDictionary entries{{"Key", key}, {"Time", NSDate(time)}, {"Repeats", repeats}};
  ASSERT_TRUE(PropertyList::writeFile(path, entries)) << path;
}

std::vector<std::string> LibraryTest::names(const RecordItem::Ptr& folder) {
  std::vector<std::string> out;
  // Keeps the folder's own child order, unlike listDir, which sorts.
  for (auto& child : folder->children()) out.push_back(child->filename());
  return out;
}

std::vector<std::string> LibraryTest::listDir(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // Any error ends the loop quietly, so a missing folder yields an empty list.
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    out.push_back(it->path().filename().string());
  // directory_iterator order is unspecified, so the names are sorted to make comparisons stable.
  std::sort(out.begin(), out.end());
  return out;
}
