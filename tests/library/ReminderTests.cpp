// Reminders: the side file beside a reminder sound, the notification scheduled from it, completed
// reminders, detail texts, damaged side files and the launch clean-up of orphaned side files.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "library/Helper.h"
#include "library/Reminder.h"
#include "platform/foundation/NSDateComponents.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/LocalNotificationCenter.h"
#include "tests/library/LibraryFixture.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// 2026-03-14 10:15:00 UTC: the whole minute of the pinned "now" (side files keep whole seconds).
constexpr double kMinute = testsupport::kPinnedNow - 42;
constexpr double kDay = 86400;

Reminder makeReminder(bool repeats, NSInteger mode, double time) {
  Reminder r = Reminder::init();
  r.setIsRepeats(repeats);
  r.setRepeatsMode(mode);
  r.setTime(NSDate(time));
  return r;
}

std::vector<UILocalNotification> scheduled() { return LocalNotificationCenter::shared().scheduledLocalNotifications(); }

}  // namespace

class Reminders : public LibraryTest {
 protected:
  fs::path sounds() { return store().remindersRoot()->fullPath(); }
  // A reminder sound placed in the reminders folder and registered, without a side file yet.
  RecordItem::Ptr sound(const std::string& name = "Wake.aif") {
    makeFile(sounds() / name);
    auto node = store().remindersRoot()->insertChild(name);
    EXPECT_TRUE(node) << name;
    return node;
  }
};

struct NewReminderCase {
  double clockOffset;  // seconds after 10:15:42
  double expected;
};

class NewReminder : public testing::TestWithParam<NewReminderCase> {};

TEST_P(NewReminder, StartsFiveMinutesAfterTheCurrentWholeMinute) {
  RunLoop::main().advance(GetParam().clockOffset);
  Reminder r = Reminder::init();
  EXPECT_EQ(r.time().timeIntervalSince1970(), GetParam().expected);
  EXPECT_EQ(r.name(), "");
  EXPECT_FALSE(r.isRepeats());
  EXPECT_EQ(r.repeatsMode(), Reminder::kEveryDay);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewReminder,
                         testing::Values(NewReminderCase{0, 1773483600},    // 10:15:42 -> 10:20:00
                                         NewReminderCase{17.9, 1773483600},  // 10:15:59.9 -> 10:20:00
                                         NewReminderCase{18, 1773483660}));  // 10:16:00 -> 10:21:00

struct RoundTripCase {
  const char* description;
  bool isRepeats;
  NSInteger mode;
  int64_t storedRepeats;
};

class SideFileRoundTrip : public Reminders, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(SideFileRoundTrip, WritesKeyTimeAndRepeatsAndReadsThemBack) {
  const RoundTripCase& c = GetParam();
  auto node = sound();  // no side file yet: writing starts one with a new key
  node->setReminder(makeReminder(c.isRepeats, c.mode, kMinute + 3600));

  PlistValue stored = PropertyList::readFile((sounds() / "Wake.plist").string());
  auto key = stored["Key"].stringValue();
  ASSERT_TRUE(key);
  EXPECT_TRUE(std::regex_match(*key, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << *key;
  EXPECT_EQ(stored["Time"].dateValue(), NSDate(kMinute + 3600));
  EXPECT_EQ(stored["Repeats"].integerValue(), c.storedRepeats);

  // A node made afresh reads the same values from disk.
  store().resetForTesting();
  auto again = store().itemWithKey(RecordsManager::remindersName() + "/Wake.aif");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reminderKey(), key);
  EXPECT_EQ(again->reminderTime(), NSDate(kMinute + 3600));
  EXPECT_EQ(again->reminderRepeats(), c.storedRepeats >= 0);
  EXPECT_EQ(again->reminderRepeatsMode(), c.storedRepeats);
}

INSTANTIATE_TEST_SUITE_P(Cases, SideFileRoundTrip,
                         testing::Values(RoundTripCase{"OneOff", false, 2, -1},
                                         RoundTripCase{"Daily", true, 0, 0},
                                         RoundTripCase{"Weekly", true, 1, 1},
                                         RoundTripCase{"Monthly", true, 2, 2},
                                         RoundTripCase{"Yearly", true, 3, 3},
                                         RoundTripCase{"UnknownModeFiresOnce", true, 7, -1}),
                         [](const auto& info) { return std::string(info.param.description); });

TEST_F(Reminders, AnyFileWithASideFileIsAReminderAndOthersAreLeftAlone) {
  makeFile(documents() / "Memo.m4a");
  makeFile(documents() / "Plain.m4a");
  makeSideFile(documents() / "Memo.plist", "memo-key", kMinute + 600, -1);
  auto memo = store().itemWithKey(local() + "/Memo.m4a");
  auto plain = store().itemWithKey(local() + "/Plain.m4a");
  ASSERT_TRUE(memo && plain);
  EXPECT_TRUE(memo->isReminder());
  EXPECT_FALSE(plain->isReminder());

  memo->setReminder(makeReminder(true, Reminder::kEveryWeek, kMinute + 1200));
  plain->setReminder(makeReminder(true, Reminder::kEveryWeek, kMinute + 1200));
  EXPECT_EQ(memo->reminderKey(), "memo-key");
  EXPECT_FALSE(fs::exists(documents() / "Plain.plist"));
  auto list = scheduled();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].soundName, "Memo.m4a");
}

TEST_F(Reminders, AFileThatLeavesItsSideFileBehindIsNoLongerAReminder) {
  const struct {
    const char* description;
    std::function<bool(const RecordItem::Ptr&)> change;
  } cases[] = {
      {"renamed", [](const RecordItem::Ptr& memo) { return memo->rename("Speech"); }},
      {"moved", [&](const RecordItem::Ptr& memo) { return memo->moveTo(store().itemWithKey(local() + "/Box")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    store().resetForTesting();
    fs::remove_all(documents());
    makeFile(documents() / "Memo.m4a");
    makeDir(documents() / "Box");
    makeSideFile(documents() / "Memo.plist", "memo-key", kMinute + 600, -1);
    auto memo = store().itemWithKey(local() + "/Memo.m4a");
    ASSERT_TRUE(memo);
    ASSERT_TRUE(memo->isReminder());  // answered by the folder's listing
    ASSERT_TRUE(c.change(memo));
    EXPECT_FALSE(memo->isReminder());
    EXPECT_TRUE(fs::exists(documents() / "Memo.plist"));
  }
}

struct ScheduleCase {
  const char* description;
  bool isRepeats;
  NSInteger mode;
  double time;
  size_t notifications;
  NSUInteger interval;
};

class Scheduling : public Reminders, public testing::WithParamInterface<ScheduleCase> {};

TEST_P(Scheduling, SchedulesRepeatingAndFutureRemindersWithTheirInterval) {
  const ScheduleCase& c = GetParam();
  auto node = sound();
  makeSideFile(sounds() / "Wake.plist", "wake-key", kMinute, -1);
  node->setReminder(makeReminder(c.isRepeats, c.mode, c.time));
  auto list = scheduled();
  ASSERT_EQ(list.size(), c.notifications);
  if (list.empty()) return;
  const UILocalNotification& n = list[0];
  EXPECT_EQ(n.userInfo, (std::map<std::string, std::string>{{"Key", "wake-key"}}));
  EXPECT_EQ(n.fireDate, NSDate(c.time));
  EXPECT_EQ(n.repeatInterval, c.interval);
  EXPECT_EQ(n.soundName, "Wake.aif");
  EXPECT_EQ(n.timeZone, "UTC");
  EXPECT_EQ(n.alertBody, node->reminderBody());
  EXPECT_EQ(n.alertBody, "Wake\n" + node->displayDuration() + "\n" + node->displayReminerTime());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Scheduling,
    testing::Values(ScheduleCase{"OneOffAhead", false, 0, kMinute + 3600, 1, 0},
                    ScheduleCase{"OneOffPassed", false, 0, kMinute - 60, 0, 0},
                    ScheduleCase{"OneOffNowIsNotAhead", false, 0, testsupport::kPinnedNow, 0, 0},
                    ScheduleCase{"DailyPassed", true, 0, kMinute - kDay, 1, NSCalendarUnitDay},
                    ScheduleCase{"Weekly", true, 1, kMinute + 60, 1, NSCalendarUnitWeekOfYear},
                    ScheduleCase{"Monthly", true, 2, kMinute - 60, 1, NSCalendarUnitMonth},
                    ScheduleCase{"Yearly", true, 3, kMinute + 60, 1, NSCalendarUnitYear}),
    [](const auto& info) { return std::string(info.param.description); });

TEST_F(Reminders, WritingTwiceKeepsTheKeyAndLeavesOneNotification) {
  auto node = sound();
  makeSideFile(sounds() / "Wake.plist", "", kMinute, -1);  // an empty key: a new one is made
  node->setReminder(makeReminder(false, 0, kMinute + 600));
  auto key = node->reminderKey();
  ASSERT_TRUE(key);
  node->setReminder(makeReminder(true, Reminder::kEveryMonth, kMinute + 1200));
  EXPECT_EQ(node->reminderKey(), key);
  auto list = scheduled();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].fireDate, NSDate(kMinute + 1200));
  EXPECT_EQ(list[0].repeatInterval, NSCalendarUnitMonth);
  EXPECT_EQ(node->reminderTime(), NSDate(kMinute + 1200));
}

TEST_F(Reminders, EditingToAOneOffTimeInThePastWithdrawsTheEarlierNotification) {
  auto node = sound();
  makeSideFile(sounds() / "Wake.plist", "wake-key", kMinute, -1);
  node->setReminder(makeReminder(true, Reminder::kEveryDay, kMinute + 600));
  ASSERT_EQ(scheduled().size(), 1u);
  node->setReminder(makeReminder(false, 0, kMinute - 600));
  EXPECT_TRUE(scheduled().empty());
  EXPECT_TRUE(node->reminderCompleted());
}

TEST_F(Reminders, OnlyTheReminderOfTheCancelledKeyIsWithdrawn) {
  auto wake = sound("Wake.aif");
  auto sleep = sound("Sleep.aif");
  makeSideFile(sounds() / "Wake.plist", "wake-key", kMinute + 600, -1);
  makeSideFile(sounds() / "Sleep.plist", "sleep-key", kMinute + 600, 0);
  wake->restoreReminder();
  sleep->restoreReminder();
  ASSERT_EQ(scheduled().size(), 2u);
  wake->cancelReminder();
  auto list = scheduled();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].userInfo.at("Key"), "sleep-key");
}

TEST_F(Reminders, ANotificationAskedForOnAnotherThreadIsScheduledOnTheMainThread) {
  auto node = sound();
  makeSideFile(sounds() / "Wake.plist", "wake-key", kMinute + 600, -1);
  std::thread([&] { node->restoreReminder(); }).join();
  EXPECT_TRUE(scheduled().empty());
  RunLoop::main().runUntilIdle();
  EXPECT_EQ(scheduled().size(), 1u);
}

struct CompletedCase {
  const char* description;
  bool sideFile;
  double time;
  int64_t repeats;
  bool completed;
};

class Completed : public Reminders, public testing::WithParamInterface<CompletedCase> {};

TEST_P(Completed, OnlyPassedOneOffRemindersCompleteAndAskingMarksThemRead) {
  const CompletedCase& c = GetParam();
  auto node = sound();
  if (c.sideFile) makeSideFile(sounds() / "Wake.plist", "wake-key", c.time, c.repeats);
  node->setIsRead(false);
  EXPECT_EQ(node->reminderCompleted(), c.completed);
  EXPECT_EQ(node->isRead(), c.completed);
  EXPECT_EQ(store().isUnread(node->key()), !c.completed);
  // Saved: a store that reads "read.plist" afresh sees the same.
  store().resetForTesting();
  EXPECT_EQ(store().isUnread(RecordsManager::remindersName() + "/Wake.aif"), !c.completed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Completed,
                         testing::Values(CompletedCase{"OneOffPassed", true, kMinute - 60, -1, true},
                                         CompletedCase{"OneOffAhead", true, kMinute + 60, -1, false},
                                         CompletedCase{"OneOffAtNow", true, testsupport::kPinnedNow, -1, false},
                                         CompletedCase{"DailyPassed", true, kMinute - kDay, 0, false},
                                         CompletedCase{"NoSideFile", false, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.description); });

struct DetailCase {
  const char* description;
  int64_t repeats;
  std::string expected;  // "<date>" stands for the short date text
};

class DetailLine : public Reminders, public testing::WithParamInterface<DetailCase> {};

TEST_P(DetailLine, ShowsTheDateWithTheRepeatTextOrTheRemindMeText) {
  const DetailCase& c = GetParam();
  auto node = sound();
  makeSideFile(sounds() / "Wake.plist", "wake-key", kMinute + 300, c.repeats);
  const std::string date = Helper::shared().displayShortDate(NSDate(kMinute + 300));
  ASSERT_TRUE(date.starts_with("Mar 14")) << date;
  std::string expected = c.expected;
  expected.replace(expected.find("<date>"), 6, date);
  EXPECT_EQ(node->displayReminerTime(), expected);
  EXPECT_EQ(node->displayIntro(), expected);
  EXPECT_EQ(node->reminderBody(), "Wake\n" + node->displayDuration() + "\n" + expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DetailLine,
                         testing::Values(DetailCase{"OneOff", -1, "Remind me at <date>"},
                                         DetailCase{"Daily", 0, "<date>  -  Every day"},
                                         DetailCase{"Weekly", 1, "<date>  -  Every week"},
                                         DetailCase{"Monthly", 2, "<date>  -  Every month"},
                                         DetailCase{"Yearly", 3, "<date>  -  Every year"}),
                         [](const auto& info) { return std::string(info.param.description); });

TEST_F(Reminders, AReminderWithoutSideFileHasNoDetailLineAndSchedulesNothing) {
  auto node = sound();
  EXPECT_TRUE(node->isReminder());
  EXPECT_EQ(node->displayReminerTime(), "");
  EXPECT_FALSE(node->reminderKey());
  EXPECT_FALSE(node->reminderRepeats());
  node->restoreReminder();
  EXPECT_TRUE(scheduled().empty());
}

struct DamagedCase {
  const char* description;
  std::string content;  // the side file as it lies on disk
  std::optional<std::string> key;
};

class DamagedSideFile : public Reminders, public testing::WithParamInterface<DamagedCase> {};

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

TEST_P(DamagedSideFile, IsIgnoredWithALogLineAndNeverRepeats) {
  const DamagedCase& c = GetParam();
  auto node = sound();
  testsupport::writeFile(sounds() / "Wake.plist", c.content);
  NSLogCapture log;
  EXPECT_FALSE(node->reminderTime());
  EXPECT_FALSE(node->reminderRepeats());
  EXPECT_EQ(node->reminderRepeatsMode(), -1);
  EXPECT_EQ(node->displayReminerTime(), "");
  EXPECT_FALSE(node->reminderCompleted());
  node->restoreReminder();
  EXPECT_TRUE(scheduled().empty());
  EXPECT_GE(log.count("Wake.plist"), 1u);
  EXPECT_EQ(node->reminderKey(), c.key);

  // Writing the reminder again mends the file and keeps a readable key.
  node->setReminder(makeReminder(true, Reminder::kEveryDay, kMinute + 60));
  ASSERT_TRUE(node->reminderKey());
  if (c.key) {
    EXPECT_EQ(node->reminderKey(), c.key);
  }
  EXPECT_EQ(scheduled().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSideFile,
    testing::Values(
        DamagedCase{"TimeIsText",
                    plist("<dict><key>Key</key><string>k</string><key>Time</key><string>tomorrow</string>"
                          "<key>Repeats</key><integer>0</integer></dict>"),
                    "k"},
        DamagedCase{"RepeatsIsText",
                    plist("<dict><key>Key</key><string>k</string><key>Time</key><date>2026-03-14T10:20:00Z</date>"
                          "<key>Repeats</key><string>0</string></dict>"),
                    "k"},
        DamagedCase{"RepeatsMissing",
                    plist("<dict><key>Key</key><string>k</string><key>Time</key><date>2026-03-14T10:20:00Z</date>"
                          "</dict>"),
                    "k"},
        DamagedCase{"RepeatsOutOfRange",
                    plist("<dict><key>Key</key><string>k</string><key>Time</key><date>2026-03-14T10:20:00Z</date>"
                          "<key>Repeats</key><integer>9</integer></dict>"),
                    "k"},
        DamagedCase{"KeyIsNumber",
                    plist("<dict><key>Key</key><integer>5</integer><key>Time</key><date>2026-03-14T10:20:00Z</date>"
                          "<key>Repeats</key><integer>0</integer></dict>"),
                    std::nullopt},
        DamagedCase{"NotADictionary", plist("<array><string>Key</string></array>"), std::nullopt},
        DamagedCase{"NotAPropertyList", "\x01\x02garbage", std::nullopt}),
    [](const auto& info) { return std::string(info.param.description); });

TEST_F(Reminders, TheCleanUpDeletesSideFilesWithoutAnAifSound) {
  makeFile(sounds() / "Kept.aif");
  makeFile(sounds() / "Kept.plist");
  makeFile(sounds() / "Orphan.plist");
  makeFile(sounds() / "Shouted.PLIST");
  makeFile(sounds() / "Other.m4a");
  makeFile(sounds() / "Other.plist");
  makeFile(sounds() / "Lonely.aif");
  fs::create_directories(sounds() / "Folder.plist");
  store().checkInvalidProperties();
  EXPECT_EQ(listDir(sounds()),
            (std::vector<std::string>{"Folder.plist", "Kept.aif", "Kept.plist", "Lonely.aif", "Other.m4a"}));
}

TEST_F(Reminders, TheLaunchLoadRunsTheCleanUp) {
  makeFile(sounds() / "Kept.aif");
  makeFile(sounds() / "Kept.plist");
  makeFile(sounds() / "Orphan.plist");
  store().loadRecords();
  testsupport::runMainUntil([&] { return !fs::exists(sounds() / "Orphan.plist"); });
  EXPECT_TRUE(fs::exists(sounds() / "Kept.plist"));
}

// A side file that cannot be written (here a folder holds its name) leaves the reminder without a
// time and without a notification, and says why.
TEST_F(Reminders, ASideFileThatCannotBeWrittenShowsNoTimeSchedulesNothingAndSaysWhy) {
  auto node = sound("Wake.aif");
  fs::create_directories(sounds() / "Wake.plist");
  NSLogCapture log;
  std::string error;
  EXPECT_FALSE(node->setReminder(makeReminder(true, Reminder::kEveryDay, kMinute + 600), &error));
  EXPECT_NE(error.find("Wake.plist"), std::string::npos) << error;
  EXPECT_EQ(node->reminderTime(), std::nullopt);
  EXPECT_EQ(node->displayReminerTime(), "");
  RunLoop::main().runUntilIdle();
  EXPECT_TRUE(scheduled().empty());
  EXPECT_GE(log.count("Wake.plist"), 1u) << "logged";
}

// A change whose side file cannot be written leaves the earlier reminder as it was: still scheduled
// at its time, and that time still shown, since that is what will ring. The write fails for root
// too: a folder has taken the side file's place since the reminder was set, or the disk is full
// (a file-size limit) while the earlier side file stays.
struct FailedChangeCase {
  const char* description;
  // Makes the next write of the side file fail; what it returns ends the failure when dropped.
  std::function<std::shared_ptr<void>(const fs::path& sideFile)> obstruct;
};

void PrintTo(const FailedChangeCase& c, std::ostream* os) { *os << c.description; }

class FailedReminderChange : public Reminders, public testing::WithParamInterface<FailedChangeCase> {};

TEST_P(FailedReminderChange, KeepsTheEarlierReminderScheduledAndShown) {
  auto node = sound("Wake.aif");
  ASSERT_TRUE(node->setReminder(makeReminder(true, Reminder::kEveryWeek, kMinute + 600)));
  RunLoop::main().runUntilIdle();
  const std::string shown = node->displayReminerTime();
  ASSERT_NE(shown, "");
  ASSERT_EQ(scheduled().size(), 1u);

  std::string error;
  {
    auto obstruction = GetParam().obstruct(sounds() / "Wake.plist");
    EXPECT_FALSE(node->setReminder(makeReminder(false, 0, kMinute + 7200), &error));
  }
  EXPECT_NE(error.find("Wake.plist"), std::string::npos) << error;
  RunLoop::main().runUntilIdle();
  auto list = scheduled();
  ASSERT_EQ(list.size(), 1u) << "the earlier reminder stays scheduled";
  EXPECT_EQ(list[0].fireDate, NSDate(kMinute + 600));
  EXPECT_EQ(list[0].repeatInterval, NSCalendarUnitWeekOfYear);
  EXPECT_EQ(node->reminderTime(), NSDate(kMinute + 600)) << "and its time is shown";
  EXPECT_EQ(node->displayReminerTime(), shown);
  EXPECT_EQ(node->displayIntro(), shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedReminderChange,
    testing::Values(FailedChangeCase{"AFolderTookTheSideFilesPlace",
                                     [](const fs::path& side) -> std::shared_ptr<void> {
                                       fs::remove(side);
                                       fs::create_directories(side);
                                       return nullptr;
                                     }},
                    FailedChangeCase{"TheDiskIsFull",
                                     [](const fs::path&) -> std::shared_ptr<void> {
                                       return std::make_shared<testsupport::FileSizeLimit>(16);
                                     }}),
    [](const auto& info) { return std::string(info.param.description); });
