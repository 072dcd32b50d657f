// User defaults: typed access, persistence across a restart, following the data home, bad files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <thread>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Each test starts and ends with the shared instance reset. restart() uses the same reset; after
// it, stored values come back from the settings file and registered defaults are gone.
class UserDefaultsTest : public testing::Test {
 protected:
  void SetUp() override { defaults().resetForTesting(); }
  void TearDown() override { defaults().resetForTesting(); }
  static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
  // What a new process would see.
  static void restart() { defaults().resetForTesting(); }
};

TEST_F(UserDefaultsTest, EveryKindOfValueSurvivesARestart) {
  const PlistArray list{PlistValue("a"), PlistValue(2)};
  const PlistDictionary dict{{"x", PlistValue(1.5)}};
  const PlistData data{1, 0, 2};
  auto& d = defaults();
  d.setObject("MP3", "RecordingFormat");
  d.setInteger(-15, "RewindSeconds");
  d.setBool(true, "TouchIdOff");
  d.setDouble(1773483342.5, "RateLeaveTime");
  d.setObject(PlistValue(list), "List");
  d.setObject(PlistValue(dict), "Dict");
  d.setObject(PlistValue(data), "Data");
  d.setObject("gone soon", "Removed");
  // A key removed before the restart must stay absent afterwards.
  d.removeObjectForKey("Removed");

  restart();
  EXPECT_EQ(d.stringForKey("RecordingFormat"), "MP3");
  EXPECT_EQ(d.integerForKey("RewindSeconds"), -15);
  EXPECT_TRUE(d.boolForKey("TouchIdOff"));
  EXPECT_EQ(d.doubleForKey("RateLeaveTime"), 1773483342.5);
  EXPECT_EQ(d.arrayForKey("List"), list);
  EXPECT_EQ(d.dictionaryForKey("Dict"), dict);
  EXPECT_EQ(d.dataForKey("Data"), data);
  EXPECT_TRUE(d.objectForKey("Removed").isNone());
  // No save failed, so synchronize reports true.
  EXPECT_TRUE(d.synchronize());
}

TEST_F(UserDefaultsTest, TypedGettersConvertLikeTheirNamesSayAndAnswerNothingOtherwise) {
  auto& d = defaults();
  d.setObject("12 apples", "NumericText");
  d.setObject("yes", "YesText");
  d.setObject("nonsense", "Text");
  d.setDouble(2.9, "Real");
  d.setBool(true, "Bool");
  d.setInteger(0, "Zero");

  struct Case {
    const char* key;
    NSInteger integer;
    double real;
    bool boolean;
    bool isString;
  };
  // Strings convert by their leading number or the word yes. "12 apples" gives 12 and true, "yes"
  // gives 0 and true, and "nonsense" gives 0 and false. 2.9 truncates to the integer 2. No scalar
  // ever answers as an array, dictionary or data, and only strings answer stringForKey.
  const Case cases[] = {
      {"NumericText", 12, 12.0, true, true}, {"YesText", 0, 0.0, true, true},
      {"Text", 0, 0.0, false, true},         {"Real", 2, 2.9, true, false},
      {"Bool", 1, 1.0, true, false},         {"Zero", 0, 0.0, false, false},
      {"Missing", 0, 0.0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(d.integerForKey(c.key), c.integer) << c.key;
    EXPECT_EQ(d.doubleForKey(c.key), c.real) << c.key;
    EXPECT_EQ(d.boolForKey(c.key), c.boolean) << c.key;
    EXPECT_EQ(d.stringForKey(c.key).has_value(), c.isString) << c.key;
    EXPECT_FALSE(d.arrayForKey(c.key).has_value()) << c.key;
    EXPECT_FALSE(d.dictionaryForKey(c.key).has_value()) << c.key;
    EXPECT_FALSE(d.dataForKey(c.key).has_value()) << c.key;
  }
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerUntilAValueIsStoredAndAreNeverSaved) {
  auto& d = defaults();
  d.registerDefaults({{"Theme", PlistValue("Black")}, {"ForwardSeconds", PlistValue(5)}});
  EXPECT_EQ(d.stringForKey("Theme"), "Black");
  d.setObject("Gold", "Theme");
  EXPECT_EQ(d.stringForKey("Theme"), "Gold");
  d.removeObjectForKey("Theme");
  // Once the stored value is removed, the registered one answers again.
  EXPECT_EQ(d.stringForKey("Theme"), "Black");
  // A write after the removal gives the file read below a current state to check.
  d.setInteger(1, "Other");

  PlistValue onDisk = PropertyList::readFile(MurmelioPaths::settingsFile());
  EXPECT_TRUE(onDisk["ForwardSeconds"].isNone()) << onDisk.description();
  restart();
  // The restart drops registrations, and ForwardSeconds was only registered, so it now reads as 0.
  EXPECT_EQ(d.integerForKey("ForwardSeconds"), 0);
}

TEST_F(UserDefaultsTest, TheSettingsFileIsPrivateToTheUser) {
  defaults().setObject("secret", "SavedPasswordHint");
  struct stat st {};
  ASSERT_EQ(stat(MurmelioPaths::settingsFile().c_str(), &st), 0);
  // Only the owner may read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UserDefaultsTest, TheSharedInstanceFollowsTheDataHome) {
  auto& d = defaults();
  d.registerDefaults({{"Registered", PlistValue(true)}});
  d.setObject("first home", "Where");
  testsupport::TempDir other;
  const std::string saved = getenv("MURMELIO_HOME");
  // Pointing the data home elsewhere switches the shared instance without a reset. Neither the
  // stored value nor the registered default is seen there.
  setenv("MURMELIO_HOME", other.path().c_str(), 1);
  EXPECT_TRUE(d.objectForKey("Where").isNone());
  EXPECT_FALSE(d.boolForKey("Registered"));
  d.setObject("second home", "Where");
  EXPECT_TRUE(std::filesystem::exists(other.path() / "Library/Preferences/settings.plist"));
  // Switching back finds the first home's file again, with its value intact.
  setenv("MURMELIO_HOME", saved.c_str(), 1);
  EXPECT_EQ(d.stringForKey("Where"), "first home");
}

TEST_F(UserDefaultsTest, AnUnreadableSettingsFileCountsAsEmptyAndStaysUntilTheNextChange) {
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty", ""},
      {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Theme</key><str"},
      {"not a property list", "Theme=Gold\n"},
      {"an array instead of a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
  };
  for (const auto& c : cases) {
    restart();
    const std::string path = MurmelioPaths::settingsFile();
    writeFile(path, c.content);
    // Capture starts after the bad file is written, so the single expected line shows that the
    // failed load is logged once despite several reads.
    NSLogCapture log;
    EXPECT_TRUE(defaults().objectForKey("Theme").isNone()) << c.what;
    EXPECT_EQ(defaults().integerForKey("Other"), 0) << c.what;
    EXPECT_TRUE(defaults().synchronize()) << c.what;
    EXPECT_EQ(log.lines().size(), 1u) << c.what;
    // Reading and synchronizing leave the unreadable file exactly as it was.
    EXPECT_EQ(readFile(path), c.content) << c.what;

    // The next change replaces it with a readable file that survives a restart.
    defaults().setObject("Gold", "Theme");
    restart();
    EXPECT_EQ(defaults().stringForKey("Theme"), "Gold") << c.what;
  }
}

TEST_F(UserDefaultsTest, AFailedSaveIsReportedAndRetriedBySynchronize) {
  auto& d = defaults();
  d.setObject("kept", "Before");
  // A folder where the settings file should be makes every save fail.
  const std::string path = MurmelioPaths::settingsFile();
  std::filesystem::remove(path);
  std::filesystem::create_directories(path);
  {
    NSLogCapture log;
    d.setObject("new", "After");
    // The failing save inside setObject logs one line naming the file, and the synchronize retry
    // also fails.
    EXPECT_EQ(log.count("settings.plist"), 1u);
    EXPECT_FALSE(d.synchronize());
  }
  std::filesystem::remove(path);
  NSLogCapture quiet;
  // With the folder gone the retry succeeds without logging and writes both keys, including the
  // one set while saves failed.
  EXPECT_TRUE(d.synchronize());
  EXPECT_TRUE(quiet.lines().empty());
  restart();
  EXPECT_EQ(d.stringForKey("Before"), "kept");
  EXPECT_EQ(d.stringForKey("After"), "new");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNoKey) {
  auto& d = defaults();
  std::vector<std::thread> threads;
  // Four threads each write ten distinct keys while reading, so all forty keys must reach the
  // file.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &d] {
      for (int i = 0; i < 10; ++i) {
        d.setInteger(i, "k" + std::to_string(t) + "_" + std::to_string(i));
        (void)d.integerForKey("k0_0");
      }
    });
  for (auto& th : threads) th.join();
  restart();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(d.objectForKey("k" + std::to_string(t) + "_" + std::to_string(i)).integerValue(), i);
}

}  // namespace
