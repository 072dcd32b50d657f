/*
 * Checks the settings store against the shared user defaults: how it repairs stored values, its
 * theme table, setting rows that read the defaults live, passcode hashing and verification, the
 * biometric switch, and the review and rating flow. Every test starts from a fresh Settings,
 * records store and review controller, with a cheaper passcode hash cost. The Settings object is
 * built lazily by Settings::shared(), so values written to the defaults before that first call are
 * the ones it repairs. Review timing uses the main run loop's clock, which advance() moves
 * forward.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/SKStoreReviewController.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/TestSupport.h"

namespace {

// Every test reads and writes the process's standard defaults, the same store the Settings object
// uses.
NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// Each test builds the settings store afresh over its own data home, with or without a cloud folder.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    // Both singletons are reset so no test's stored values or loaded records reach the next test.
    Settings::resetForTesting();
    RecordsManager::shared().resetForTesting();
  }
  void reset() {
    Settings::resetForTesting();
    // Setting true selects the cheaper hash cost for tests; only the passcode test switches to
    // false for one hash.
    Settings::setPasscodeHashCostForTesting(true);
    RecordsManager::shared().resetForTesting();
    SKStoreReviewController::resetForTesting();
  }
  void useCloud() {
    // The variable is set before reset, so the settings and records rebuilt afterwards see the
    // cloud folder.
    setenv("MURMELIO_CLOUD_DIR", cloud.path().c_str(), 1);
    reset();
  }
  // Reads a key as a string, giving nullopt when the key is absent.
  std::optional<std::string> stored(const std::string& key) { return defaults().stringForKey(key); }
  testsupport::TempDir cloud;
};

// Each case writes its before values after reset and before the first Settings::shared() call,
// then checks the repaired values and what was written back to the defaults.
TEST_F(SettingsTest, EverySettingAnswersItsRepairedDefault) {
  struct Case {
    const char* name;
    bool cloud;
    std::vector<std::pair<std::string, PlistValue>> before;
    unsigned long format, location, theme;
    long rewind, forward;
    std::vector<std::pair<std::string, std::optional<std::string>>> after;
  };
  // In "stored values", AMR reads as format 8 and Green as theme 11. An unknown or wrongly typed
  // value, or a rewind or forward time of 0 or -3, gives back the default: 0, or 5 seconds.
  // StorageLocation is written as "Device" only when a cloud exists; "iCloud" is kept even when
  // the cloud is gone, yet location still reads 0.
  const Case cases[] = {
      {"fresh, no cloud", false, {}, 0, 0, 0, 5, 5,
       {{"RecordingFormat", "MP3"}, {"Theme", "Black"}, {"StorageLocation", std::nullopt}}},
      {"fresh, cloud", true, {}, 0, 0, 0, 5, 5, {{"StorageLocation", "Device"}}},
      {"stored values", true,
       {{"RecordingFormat", "AMR"}, {"StorageLocation", "iCloud"}, {"Theme", "Green"}, {"RewindSeconds", 30},
        {"ForwardSeconds", 15}},
       8, 1, 11, 30, 15, {{"RecordingFormat", "AMR"}, {"StorageLocation", "iCloud"}}},
      {"iCloud chosen, no cloud now", false, {{"StorageLocation", "iCloud"}}, 0, 0, 0, 5, 5,
       {{"StorageLocation", "iCloud"}}},
      {"unknown values repaired", true,
       {{"RecordingFormat", "OGG"}, {"StorageLocation", "Moon"}, {"Theme", "Teal"}, {"RewindSeconds", 0},
        {"ForwardSeconds", -3}},
       0, 0, 0, 5, 5, {{"RecordingFormat", "MP3"}, {"StorageLocation", "Device"}, {"Theme", "Black"}}},
      {"wrong value types", true,
       {{"RecordingFormat", 3}, {"Theme", true}, {"StorageLocation", PlistArray{}}, {"RewindSeconds", "ten"}},
       0, 0, 0, 5, 5, {{"RecordingFormat", "MP3"}, {"Theme", "Black"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own data home, which is removed at the end of that loop pass.
    testsupport::TempDir home;
    setenv("MURMELIO_HOME", home.path().c_str(), 1);
    if (c.cloud)
      setenv("MURMELIO_CLOUD_DIR", cloud.path().c_str(), 1);
    else
      unsetenv("MURMELIO_CLOUD_DIR");
    // Reset after the environment changes, so this case's Settings is built with this home and
    // cloud setting.
    reset();
    for (const auto& [key, value] : c.before) defaults().setObject(value, key);
    Settings& s = Settings::shared();
    EXPECT_EQ(s.recordingFormat(), c.format);
    EXPECT_EQ(s.defaultLocation(), c.location);
    EXPECT_EQ(s.currentTheme(), c.theme);
    EXPECT_EQ(s.rewindSeconds(), c.rewind);
    EXPECT_EQ(s.forwardSeconds(), c.forward);
    for (const auto& [key, value] : c.after) EXPECT_EQ(stored(key), value) << key;
  }
}

// Index 12 and an index far out of range both fall back to Black, with Black's colors.
TEST_F(SettingsTest, ThemeTableAnswersTheTwelveThemesAndUnknownIndicesAnswerBlack) {
  Settings& s = Settings::shared();
  struct Case { unsigned long index; const char* key; int bar[3]; int tint[3]; };
  const Case cases[] = {
      {0, "Black", {32, 31, 36}, {255, 59, 48}},      {1, "Gray", {103, 105, 109}, {255, 59, 48}},
      {2, "Gold", {216, 156, 106}, {211, 75, 72}},    {3, "DarkGold", {196, 128, 90}, {211, 75, 72}},
      {4, "Pink", {236, 96, 136}, {255, 59, 48}},     {5, "DarkPink", {241, 50, 132}, {255, 59, 48}},
      {6, "Red", {226, 36, 80}, {255, 59, 48}},       {7, "Purple", {156, 129, 198}, {255, 59, 48}},
      {8, "DarkPurple", {149, 49, 226}, {255, 59, 48}}, {9, "Blue", {69, 146, 186}, {243, 152, 0}},
      {10, "DarkBlue", {86, 99, 126}, {243, 152, 0}}, {11, "Green", {116, 166, 78}, {229, 199, 6}},
      {12, "Black", {32, 31, 36}, {255, 59, 48}},     {1ul << 40, "Black", {32, 31, 36}, {255, 59, 48}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.keyWithTheme(c.index), c.key);
    // Colors are compared as 0 to 255 channel values divided by 255, with alpha 1.
    EXPECT_EQ(s.colorWithTheme(c.index), UIColor(c.bar[0] / 255.0, c.bar[1] / 255.0, c.bar[2] / 255.0, 1)) << c.key;
    EXPECT_EQ(s.tintColorWithTheme(c.index), UIColor(c.tint[0] / 255.0, c.tint[1] / 255.0, c.tint[2] / 255.0, 1))
        << c.key;
  }
  // An unknown theme key gives no color at all rather than falling back to Black.
  EXPECT_FALSE(s.colorWithThemeKey("Teal").has_value());
}

TEST_F(SettingsTest, RowsAndChoicesReadTheCurrentStoredValues) {
  useCloud();
  Settings& s = Settings::shared();
  // Six sections: format, passcode, location, theme, one with two rows, and a final one with one
  // row.
  ASSERT_EQ(s.settingItems().size(), 6u);
  auto format = s.settingItems()[0][0];
  auto password = s.settingItems()[1][0];
  auto location = s.settingItems()[2][0];
  auto theme = s.themeItem();
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme, s.settingItems()[3][0]);
  EXPECT_EQ(s.settingItems()[4].size(), 2u);
  EXPECT_EQ(s.settingItems()[5].size(), 1u);  // no Rate or More row without their addresses

  defaults().setObject("AAC", "RecordingFormat");
  // Rows keep no copy of the value: a change written straight to the defaults shows up in detail()
  // at once.
  EXPECT_EQ(format->detail(), "AAC");
  int checked = 0;
  // Exactly one format choice, the stored AAC, is checked.
  for (auto& choice : s.detailItemsDictionary().at("RecordingFormat")) checked += choice->checked();
  EXPECT_EQ(checked, 1);

  defaults().setObject("iCloud", "StorageLocation");
  // The location row shows its own labels, not the stored words, and shows an empty string when
  // nothing is stored.
  EXPECT_EQ(location->detail(), "Cloud Folder");
  defaults().setObject("Device", "StorageLocation");
  EXPECT_EQ(location->detail(), "Computer");
  defaults().removeObjectForKey("StorageLocation");
  EXPECT_EQ(location->detail(), "");

  EXPECT_EQ(password->detail(), "Off");
  s.setPassword("1234");
  // The passcode row shows On as soon as setPassword stores a hash.
  EXPECT_EQ(password->detail(), "On");

  defaults().setObject("Teal", "Theme");
  // An unknown stored theme gives no row color and leaves no theme choice checked.
  EXPECT_FALSE(theme->color().has_value());
  for (auto& choice : s.detailItemsDictionary().at("Theme")) EXPECT_FALSE(choice->checked());
  defaults().setObject("Green", "Theme");
  EXPECT_EQ(theme->color(), UIColor(116 / 255.0, 166 / 255.0, 78 / 255.0, 1));

  // An item created without a key keeps its own checked state, changed only by setChecked.
  auto keyless = SettingDetailItem::create();
  EXPECT_FALSE(keyless->checked());
  keyless->setChecked(true);
  EXPECT_TRUE(keyless->checked());
}

TEST_F(SettingsTest, PasscodeIsStoredAsASaltedHashAndVerified) {
  Settings& s = Settings::shared();
  EXPECT_FALSE(s.passwordEnabled());
  // With no passcode stored, even the empty string does not verify.
  EXPECT_FALSE(s.verifyPassword(""));
  Settings::setPasscodeHashCostForTesting(false);  // the cost the app really stores: argon2id, 64 MiB, 2 passes
  s.setPassword("2468");
  std::string stored = defaults().stringForKey("SavedPassword").value_or("");
  // rfind with position 0 tests whether the stored string starts with this prefix.
  EXPECT_EQ(stored.rfind("$argon2id$v=19$m=65536,t=2,", 0), 0u) << stored;
  Settings::setPasscodeHashCostForTesting(true);
  EXPECT_EQ(stored.find("2468"), std::string::npos);
  EXPECT_TRUE(s.passwordEnabled());
  EXPECT_TRUE(s.verifyPassword("2468"));
  EXPECT_FALSE(s.verifyPassword("2469"));
  s.setPassword("2468");
  EXPECT_NE(defaults().stringForKey("SavedPassword").value_or(""), stored);  // a fresh salt each time
  // An empty passcode turns the lock off and removes the stored hash key, not just its value.
  s.setPassword(std::string());
  EXPECT_FALSE(s.passwordEnabled());
  EXPECT_FALSE(defaults().stringForKey("SavedPassword").has_value());

  // The settings file holds no clear passcode and only its owner can read it.
  s.setPassword("1357");
  std::string file = MurmelioPaths::settingsFile();
  EXPECT_EQ(testsupport::readFile(file).find("1357"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Only the owner's read and write bits may be set, mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, AClearPasscodeFromAnOlderVersionIsConvertedOnFirstRead) {
  // A plain value under SavedPassword is what the first Settings::shared() call finds and replaces
  // with a hash.
  defaults().setObject("1111", "SavedPassword");
  Settings& s = Settings::shared();
  EXPECT_TRUE(s.passwordEnabled());
  std::string stored = defaults().stringForKey("SavedPassword").value_or("");
  EXPECT_NE(stored, "1111");
  EXPECT_TRUE(s.verifyPassword("1111"));
  EXPECT_FALSE(s.verifyPassword("1112"));
}

TEST_F(SettingsTest, TouchIdIsNeverUsedWithoutBiometrics) {
  Settings& s = Settings::shared();
  NSLogCapture capture;
  // Turning it on without biometrics leaves it off, leaves TouchIdOff false, and writes one log
  // line.
  s.setUseTouchID(true);
  EXPECT_FALSE(s.useTouchID());
  EXPECT_FALSE(defaults().boolForKey("TouchIdOff"));
  EXPECT_EQ(capture.count("Biometry is not available"), 1u);
}

// Rating is offered only with a review address, and a review counts only when the desktop took the
// address and the user was then away five seconds or more.
TEST_F(SettingsTest, ReviewCountsOnlyWhenTheAddressWasOpenedAndTheUserWasAwayFiveSeconds) {
  const std::string address = "https://reviews.example.org/murmelio?action=write-review";
  // Each case says whether an address is stored, what the opener answers, how many Rate rows
  // appear, which URLs are opened, and whether the flow counts as reviewed.
  const struct {
    const char* name;
    bool configured, openerTakesIt;
    size_t rateRows;
    std::vector<std::string> opened;
    bool reviewed;
  } cases[] = {
      {"no address", false, true, 0, {}, false},
      {"opener fails", true, false, 1, {address}, false},
      {"opener opens it", true, true, 1, {address}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    defaults().removeObjectForKey(Settings::kReviewURLKey);
    if (c.configured) defaults().setObject(address, Settings::kReviewURLKey);
    // The address is written before the settings are rebuilt, so canRate and the rows reflect it.
    Settings::resetForTesting();
    Settings& s = Settings::shared();
    auto& app = UIApplication::sharedApplication();
    app.resetForTesting();
    // The opener answers per case: true means the desktop took the address.
    app.setURLOpener([&](const std::string&) { return c.openerTakesIt; });
    EXPECT_EQ(s.canRate(), c.configured);
    size_t rateRows = 0;
    for (const auto& section : s.settingItems())
      for (const auto& row : section) rateRows += row->action() == SettingItem::ActionRate;
    EXPECT_EQ(rateRows, c.rateRows);

    int successes = 0;
    // Counts each success notification, so a second activation posting another success would show
    // up as 2.
    auto token = NSNotificationCenter::defaultCenter().addObserverForName(
        SettingsReviewSuccess, [&](const NSNotification&) { ++successes; });
    auto activate = [] {
      NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification);
    };
    // Back after 3 s: too soon, whatever happened.
    s.gotoReview("Play");
    RunLoop::main().runUntilIdle();  // the opener's answer
    EXPECT_EQ(app.openedURLs(), c.opened);
    // The flag is set only after the opener took the address, so it stays false when no address is
    // set or the opener fails.
    EXPECT_EQ(s.isRateBecomeActive(), c.reviewed);
    RunLoop::main().advance(3);
    activate();
    EXPECT_EQ(successes, 0);
    // An early return clears the flag and the leave time, so this visit can never count later.
    EXPECT_FALSE(s.isRateBecomeActive());
    EXPECT_EQ(s.rateLeaveTime(), 0);
    EXPECT_FALSE(s.isReviewed());
    // Back after 5 s.
    s.gotoReview("settings");
    RunLoop::main().runUntilIdle();
    // RateLocation records where the review started, and only when an address exists.
    EXPECT_EQ(stored("RateLocation"), c.configured ? std::optional<std::string>("settings") : std::nullopt);
    RunLoop::main().advance(5);
    activate();
    // The second activation adds no success, because the first one already cleared the flag.
    activate();
    EXPECT_EQ(successes, c.reviewed ? 1 : 0);
    EXPECT_EQ(s.isReviewed(), c.reviewed);
    // A counted review sets both isReviewed and isReviewCancelled.
    EXPECT_EQ(s.isReviewCancelled(), c.reviewed);
    app.resetForTesting();
  }
  // The flags belong to the version that set them.
  defaults().setObject("0.9", "IsReviewed");
  // A version string stored under IsReviewed other than the app's own does not count as reviewed.
  EXPECT_FALSE(Settings::shared().isReviewed());
}

TEST_F(SettingsTest, AfterADeclineTheReviewPromptIsRequestedOnTheThirdCount) {
  Settings& s = Settings::shared();
  s.setIsNoThanks(true);
  EXPECT_TRUE(s.isNoThanks());
  EXPECT_EQ(s.rateCount(), 0);
  // Each call adds one to the count; after a decline the third call requests the store prompt once
  // and clears the no-thanks flag.
  for (int i = 0; i < 3; ++i) s.rateIfNeedAfterCount();
  EXPECT_EQ(s.rateCount(), 3);
  EXPECT_EQ(SKStoreReviewController::requestCount(), 1);
  EXPECT_FALSE(s.isNoThanks());
  s.setIsReviewed(false);
  // Clearing the reviewed flag stores an empty string rather than removing the key.
  EXPECT_EQ(stored("IsReviewed"), "");
}

}  // namespace
