// The shared helpers: safe and unique names, folder creation, free space, formatters and the
// canonical string equality.
#include "library/Helper.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "library/DurationSource.h"
#include "library/LibraryFiles.h"
#include "platform/uikit/UIColor.h"
#include "library/RecordsManager.h"
#include "library/StringEqualBugFixes.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/StringFormat.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
const Helper& helper() { return Helper::shared(); }

// Concatenates n copies; used to build names of multi-byte characters with a known byte length.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
}  // namespace

// validFileName turns any text into one name of at most 255 bytes, or into an empty string when no
// usable name remains.
TEST(ValidFileName, MakesOneSafeNameOrRefuses) {
  struct Case {
    std::string input, expected;
  };
  const std::string e = "\xC3\xA9";  // é, two bytes
  // Examples: a NUL byte is replaced like a separator; 300 x's become 255; with ".m4a" the stem is
  // cut to 251 so the whole is 255; with ".m4a", 125 é's (250 bytes) fit, since 126 would make
  // 256; an extension of 41 bytes is not kept and the whole is cut to 255 x's.
  const Case cases[] = {
      {"a/b\\c:d", "a-b-c_d"},
      {"plain name.m4a", "plain name.m4a"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"/", "-"},
      {std::string("nul\0byte", 8), "nul-byte"},
      {std::string(300, 'x'), std::string(255, 'x')},
      {std::string(300, 'x') + ".m4a", std::string(251, 'x') + ".m4a"},
      {repeat(e, 200), repeat(e, 127)},  // 254 bytes: the 128th character would not fit whole
      {repeat(e, 200) + ".m4a", repeat(e, 125) + ".m4a"},
      {std::string(300, 'x') + "." + std::string(40, 'y'), std::string(255, 'x')},
  };
  for (const auto& c : cases) {
    std::string out = helper().validFileName(c.input);
    // Only the size and the first 20 bytes are printed, as inputs run to hundreds of bytes.
    EXPECT_EQ(out, c.expected) << "input of " << c.input.size() << " bytes: " << c.input.substr(0, 20);
    EXPECT_LE(out.size(), 255u);
  }
}

// uniquePath returns the asked path when it is free, otherwise inserts " N" before the extension
// with the lowest free N; with x.m4a and "x 2.m4a" taken, "x 1.m4a" is chosen, and only the last
// extension counts, so a.tar.gz gives "a.tar 1.gz".
TEST(UniquePath, FindsTheFirstFreeNumberedName) {
  struct Case {
    std::vector<std::string> existing;
    std::string asked, expected;
  };
  const Case cases[] = {
      {{}, "x.m4a", "x.m4a"},
      {{"x.m4a"}, "x.m4a", "x 1.m4a"},
      {{"x.m4a", "x 1.m4a"}, "x.m4a", "x 2.m4a"},
      {{"x.m4a", "x 2.m4a"}, "x.m4a", "x 1.m4a"},
      {{"x"}, "x", "x 1"},
      {{"a.tar.gz"}, "a.tar.gz", "a.tar 1.gz"},
  };
  for (const auto& c : cases) {
    // A fresh folder per case, so names from one case do not carry over.
    testsupport::TempDir dir;
    for (auto& name : c.existing) testsupport::writeFile(dir / name, "");
    EXPECT_EQ(helper().uniquePath((dir / c.asked).string()), (dir / c.expected).string()) << c.asked;
  }
}

// Every new name is cut to the 255 bytes a name may take: the stem is shortened by whole
// characters and what follows it (a number, a suffix, the extension) stays.
TEST(FitName, CutsTheStemByWholeCharactersAndKeepsTheTail) {
  const std::string e = "\xC3\xA9";                // é, two bytes
  const std::string kana = "\xE3\x81\x82";        // あ, three bytes
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one emoji of 11 bytes
  struct Case {
    std::string stem, tail, expected;
  };
  // Examples: 251 x's with " 12.aiff" (8 bytes) are 4 over, leaving 247 x's; 84 kana are 252 bytes
  // and the 15-byte tail leaves 240, which is 80 kana; "a" plus 23 emoji is 254 bytes, over the
  // 251 left by ".mp3", so one whole emoji goes, giving 243.
  const Case cases[] = {
      {"take", ".m4a", "take.m4a"},
      {std::string(251, 'x'), ".m4a", std::string(251, 'x') + ".m4a"},  // 255 bytes: as it is
      {std::string(252, 'x'), ".m4a", std::string(251, 'x') + ".m4a"},
      {std::string(251, 'x'), " 12.aiff", std::string(247, 'x') + " 12.aiff"},
      {repeat(e, 126), ".wav", repeat(e, 125) + ".wav"},  // 251 bytes would split the 126th
      {repeat(kana, 84), " (clipping).m4a", repeat(kana, 80) + " (clipping).m4a"},
      {"a" + repeat(family, 23), ".mp3", "a" + repeat(family, 22) + ".mp3"},  // 254 > 251: one emoji less
      {"stem", std::string(300, 't'), std::string(255, 't')},  // a tail over the limit takes it all
  };
  for (const auto& c : cases) {
    std::string out = LibraryFiles::fitName(c.stem, c.tail);
    EXPECT_EQ(out, c.expected) << c.stem.size() << " + " << c.tail.size() << " bytes";
    EXPECT_LE(out.size(), 255u);
  }
  // One name: an extension of up to 16 bytes is kept whole, a longer one is part of the stem.
  const Case names[] = {
      {std::string(300, 'x') + ".m4a", "", std::string(251, 'x') + ".m4a"},
      {repeat(e, 200) + ".aiff", "", repeat(e, 125) + ".aiff"},
      {std::string(300, 'x') + "." + std::string(40, 'y'), "", std::string(255, 'x')},
      {"." + std::string(300, 'h'), "", "." + std::string(254, 'h')},
      {std::string(255, 'x'), "", std::string(255, 'x')},
  };
  // With one argument fitName splits the name itself: ".m4a" and ".aiff" are kept, while the
  // 41-byte ".yyy…" ending and the leading-dot name of 301 bytes are cut as plain stems, and a
  // name of exactly 255 bytes comes back unchanged.
  for (const auto& c : names) EXPECT_EQ(LibraryFiles::fitName(c.stem), c.expected) << c.stem.size() << " bytes";
}

// A free name longer than a file system takes is cut, not handed out to fail at its creation; a
// numbered name is cut to make room for its number. Each answer can be created.
TEST(UniquePath, CutsANameTooLongForTheFileSystemAndCanCreateEachAnswer) {
  const std::string e = "\xC3\xA9";  // é, two bytes
  struct Case {
    std::vector<std::string> existing;
    std::string asked, expected;
  };
  // A taken 255-byte name makes the numbered answer drop two more x's for " 1": 249 + 2 + 4 = 255;
  // with é, 124 characters are 248 bytes and " 1.aiff" adds 7.
  const Case cases[] = {
      {{}, std::string(260, 'x') + ".m4a", std::string(251, 'x') + ".m4a"},
      {{std::string(251, 'x') + ".m4a"}, std::string(260, 'x') + ".m4a", std::string(249, 'x') + " 1.m4a"},
      {{}, repeat(e, 126) + ".aiff", repeat(e, 125) + ".aiff"},
      {{repeat(e, 125) + ".aiff"}, repeat(e, 125) + ".aiff", repeat(e, 124) + " 1.aiff"},
      {{}, std::string(256, 'f'), std::string(255, 'f')},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    for (auto& name : c.existing) testsupport::writeFile(dir / name, "");
    const std::string path = helper().uniquePath((dir / c.asked).string());
    EXPECT_EQ(path, (dir / c.expected).string()) << c.asked.size() << " bytes asked";
    // Each answer is written and read back, showing the file system accepts it.
    testsupport::writeFile(path, "made");
    EXPECT_EQ(testsupport::readFile(path), "made") << c.expected;
  }
}

// Eight threads ask for the same taken name at once; all answers must differ and none may exist on
// disk afterwards.
TEST(UniquePath, TwoThreadsAskingAtOnceGetDifferentPaths) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "x.m4a", "");
  constexpr int kThreads = 8;
  std::vector<std::string> answers(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { answers[i] = helper().uniquePath((dir / "x.m4a").string()); });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(answers.begin(), answers.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads));
  for (auto& a : answers) EXPECT_FALSE(fs::exists(a)) << a;
}

// With x.m4a and "x 1.m4a" to "x 10000.m4a" all taken, the answer falls back to "x " plus a
// 36-character suffix before the extension.
TEST(UniquePath, EndsWithARandomSuffixWhenEveryNumberIsTaken) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "x.m4a", "");
  for (int n = 1; n <= 10000; ++n) testsupport::writeFile(dir / ("x " + std::to_string(n) + ".m4a"), "");
  std::string path = helper().uniquePath((dir / "x.m4a").string());
  EXPECT_FALSE(fs::exists(path));
  std::string name = fs::path(path).filename().string();
  EXPECT_TRUE(name.starts_with("x ")) << name;
  EXPECT_TRUE(name.ends_with(".m4a")) << name;
  EXPECT_EQ(name.size(), std::string("x .m4a").size() + 36) << name;
}

// An existing folder counts as success; a folder below a plain file and a folder where a plain
// file stands both fail, each logging one line.
TEST(CreateDirectory, CreatesParentsAndReportsFailure) {
  testsupport::TempDir dir;
  EXPECT_TRUE(helper().createDirectoryAtPathIfNotExists((dir / "a" / "b" / "c").string()));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  EXPECT_TRUE(helper().createDirectoryAtPathIfNotExists((dir / "a").string()));
  testsupport::writeFile(dir / "file", "");
  NSLogCapture log;
  EXPECT_FALSE(helper().createDirectoryAtPathIfNotExists((dir / "file" / "sub").string()));
  EXPECT_FALSE(helper().createDirectoryAtPathIfNotExists((dir / "file").string()));
  EXPECT_EQ(log.lines().size(), 2u);
}

TEST(FreeSpace, ReportsTheVolumeOrFailure) {
  // freeSpace reads the volume of the document root, so the root is created first.
  fs::create_directories(RecordsManager::shared().documentRoot());
  auto free = helper().freeSpace();
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);

  // A home below a plain file cannot exist, so its volume cannot be read.
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "file", "");
  // The home is redirected through MURMELIO_HOME to a path below a plain file, which cannot exist.
  setenv("MURMELIO_HOME", (dir / "file" / "home").c_str(), 1);
  NSLogCapture log;
  EXPECT_FALSE(helper().freeSpace().has_value());
  // Shown as unknown, never as the huge size of an all-bits-set count.
  EXPECT_EQ(helper().displayFreeSpace(),
            stringWithFormat(LibraryFiles::localizedString("AvailableDiskSpaceFormat"), "\xE2\x80\x94"));
  EXPECT_GE(log.lines().size(), 1u);
}

// Every byte other than an ASCII letter or digit becomes % and two upper-case hex digits: "-"
// gives %2D, and each byte of a two-byte character is encoded on its own.
TEST(UrlEncoding, KeepsOnlyLettersAndDigits) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Take1", "Take1"},
      {"a b", "a%20b"},
      {"a-b.c", "a%2Db%2Ec"},
      {"\xC3\xA9", "%C3%A9"},
      {"/%", "%2F%25"},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(helper().urlEncoding(in), out) << in;
}

// Under an hour the text is minutes and seconds, from an hour on it adds hours; seconds are
// truncated, so 3599.99 stays 59:59, and negatives keep their sign even when they read zero, as
// -0.4 gives -00:00.
TEST(DisplayTime, IsPositionalWithHoursFromAnHour) {
  const std::pair<double, std::string> cases[] = {
      {0, "00:00"},    {30, "00:30"},     {65, "01:05"}, {3599, "59:59"}, {3599.5, "59:59"}, {3599.99, "59:59"}, {3600, "01:00:00"},
      {3725, "01:02:05"}, {-5, "-00:05"}, {-60, "-01:00"},
      // Times asked for one after another that round alike but read otherwise (the texts made last
      // are handed out again).
      {-0.4, "-00:00"}, {0.4, "00:00"}, {-0.3, "-00:00"}, {3600.4, "01:00:00"}, {3599.6, "59:59"}, {3600.2, "01:00:00"},
  };
  for (auto& [seconds, text] : cases) EXPECT_EQ(helper().displayTime(seconds), text) << seconds;
}

// 0 picks the no-recordings text, exactly 1 the singular format, anything else, negatives
// included, the plural; each format is filled with displayInteger of the count.
TEST(RecordingString, PicksTheTextByCount) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "NoRecordings"}, {1, "RecordingCountFormat"}, {2, "RecordingsCountFormat"}, {-1, "RecordingsCountFormat"}};
  for (auto& [count, key] : cases)
    EXPECT_EQ(helper().recordingStringWithCount(count),
              stringWithFormat(LibraryFiles::localizedString(key), helper().displayInteger(count)))
        << count;
}

TEST(DateTexts, FollowThePinnedNow) {
  // Now is Saturday 2026-03-14 10:15:42 UTC.
  const std::pair<double, std::string> days[] = {
      {1773483342.0, "Today"},
      {1773483342.0 - 86400, "Yesterday"},
      {1773483342.0 - 4 * 86400, "Tuesday"},
      {1773483342.0 - 20 * 86400, "February 22"},
      {1764547200.0, "Dec 1, 2025"},
  };
  // Day texts are relative to the pinned now: same day, previous day, a weekday within the week,
  // month and day within the year, and a full date for another year.
  for (auto& [t, text] : days) EXPECT_EQ(helper().localizedDay(NSDate(t)), text) << t;
  // minuteDate drops the seconds: the 42 seconds past the minute go, so 1773483342 becomes
  // 1773483300.
  EXPECT_EQ(helper().minuteDate(NSDate(1773483342.0)).timeIntervalSince1970(), 1773483300.0);
  EXPECT_EQ(helper().displaySeconds(7), "07");
  EXPECT_EQ(helper().displayInteger(12345), "12345");
  EXPECT_EQ(helper().displayFloatFixed(1.5f), "1.50");
}

// Strings are equal when their canonical forms match: precomposed and decomposed é agree, while a
// case difference or a full-width letter does not.
TEST(FixedIsEqualToString, IsCanonicalEquality) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", "cafe\xCC\x81", true},  // precomposed vs decomposed
      {"Abc", "abc", false},
      {"a", "a", true},
      {"\xEF\xBC\xA1", "A", false},  // full-width A
      {"", "", true},
  };
  for (auto& c : cases) EXPECT_EQ(fixedIsEqualToString(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// Each component from 0 to 1 is multiplied by 255 and truncated, so 0.5 gives 127.5 and is written
// 7f; alpha never appears in the text.
TEST(HexString, TruncatesEachComponent) {
  const std::pair<UIColor, std::string> cases[] = {
      {UIColor::redColor(), "#ff0000"},
      {UIColor(0.5, 0.5, 0.5, 1), "#7f7f7f"},
      {UIColor(0, 0, 0, 0), "#000000"},
      {UIColor(1.0 / 255, 10.0 / 255, 1, 0.2), "#010aff"},
  };
  for (auto& [color, text] : cases) EXPECT_EQ(helper().hexStringWithColor(color), text) << color.description();
}


// A stub records the format it is handed: the lower-cased extension of the last path component, or
// empty when that name has none or is only a leading-dot name, so the dot in "music.d" or
// "my.folder" is never taken.
TEST(RealDuration, TakesTheFormatFromTheFileNameNotFromAFolder) {
  struct Recording : DurationSource {
    std::vector<std::string> formats;
    double durationOfFile(const std::string&, const std::string& format) override {
      formats.push_back(format);
      return 1;
    }
  };
  auto source = std::make_shared<Recording>();
  // Installed as the process-wide source and removed again before the check, so later tests read
  // real files.
  DurationSource::setCurrent(source);
  helper().realDurationWithAudioUrl("/music.d/Take");
  helper().realDurationWithAudioUrl("/my.folder/Take.WAV");
  helper().realDurationWithAudioUrl("/my.folder/.hidden");
  DurationSource::setCurrent(nullptr);
  EXPECT_EQ(source->formats, (std::vector<std::string>{"", "wav", ""}));
}

// Take has no extension, so the number goes at the end of the name and not before the dot of the
// folder's name.
TEST(UniquePath, KeepsADottedFolderWhenTheNameHasNoExtension) {
  testsupport::TempDir dir;
  fs::create_directories(dir / "old.takes");
  testsupport::writeFile(dir / "old.takes" / "Take", "");
  EXPECT_EQ(helper().uniquePath((dir / "old.takes" / "Take").string()), (dir / "old.takes" / "Take 1").string());
}

TEST(RealDuration, ReadsTheFileOrAnswersNotANumber) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "half.wav", testsupport::silentWav(8000, 4000));
  testsupport::writeFile(dir / "text.m4a", "not audio at all");
  // The silent WAV must read as half a second; a text file and a missing file both give NaN, and
  // each logs one "No duration" line.
  EXPECT_NEAR(helper().realDurationWithAudioUrl((dir / "half.wav").string()), 0.5, 1e-3);
  NSLogCapture log;
  EXPECT_TRUE(std::isnan(helper().realDurationWithAudioUrl((dir / "text.m4a").string())));
  EXPECT_TRUE(std::isnan(helper().realDurationWithAudioUrl((dir / "missing.wav").string())));
  EXPECT_EQ(log.count("No duration"), 2u);
}
