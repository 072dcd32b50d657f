// The list template's action sheets: every row shown exactly under its condition (one table of
// cases), the "More" sheet, and trim opened from it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "audio/EditorAdapter.h"
#include "platform/foundation/NSDateComponents.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/services/LocalNotificationCenter.h"
#include "browser/RecordCell.h"
#include "audio/PlayingCenter.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/SFSpeechRecognizer.h"
#include "platform/services/WCSession.h"
#include "platform/uikit/UITestDriver.h"
#include "screens/PlaybackSpeedPopover.h"
#include "screens/TextViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "shell/RootViewController.h"
#include "screens/PlayViewController.h"
#include "shell/ReminderViewController.h"
#include "library/Reminder.h"
#include "library/Settings.h"
#include "tests/browser/ListTemplateFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// A watch app on the other end of the watch socket while it lives.
class WatchCompanion {
 public:
  // The socket's directory is made and the session is activated before connecting, so the session
  // has a peer on its path. The constructor then spins the main loop until isWatchAppInstalled is
  // true, so a sheet built right afterwards already sees the watch.
  WatchCompanion() {
    fs::create_directories(fs::path(WCSession::socketPath()).parent_path());
    EXPECT_TRUE(WCSession::defaultSession().activateSession());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, WCSession::socketPath().c_str());
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    testsupport::runMainUntil([] { return WCSession::defaultSession().isWatchAppInstalled(); });
  }
  // The connection is closed before the session is invalidated, so a case built after this object
  // is destroyed starts with no watch.
  ~WatchCompanion() {
    ::close(fd_);
    WCSession::defaultSession().invalidate();
  }

 private:
  int fd_ = -1;
};

// Each case sets moving, the recogniser and the watch before its sheet is built. The rows are keys
// in the order the sheet must show them, and an empty list means no sheet at all.
struct SheetCase {
  std::string what;
  std::vector<std::string> items;  // display names in the Alpha list
  bool canMove;
  bool recognizer;
  bool watch;
  std::vector<std::string> rows;  // keys; "Watch" stands for the watch row
};

// This turns a row key into the title the sheet shows. "Watch" becomes the SendToFormat text with
// the device name, and every other key is looked up as it is.
std::string titleOf(const std::string& key) {
  if (key == "Watch") return NSLocalizedStringWithFormat("SendToFormat", std::string("Apple Watch"));
  return NSLocalizedString(key);
}
}  // namespace

TEST_F(ListTemplateTest, EveryActionSheetRowShowsExactlyUnderItsCondition) {
  // Recording 05 and 09 are reminders; Long is 45 s and Short 30 s, both known only from their
  // files; Mute is an AMR file whose length cannot be read.
  makeSideFile(documents() / "Alpha" / "Recording 05.plist", "k5", 2e9, -1);
  makeSideFile(documents() / "Alpha" / "Recording 09.plist", "k9", 2e9, -1);
  // The sample count sets the length at 8000 frames per second: 8000 * 45 frames gives 45 s, and
  // 8000 * 30 frames gives 30 s. Short carries WAV content behind an .m4a name.
  makeFile(documents() / "Alpha" / "Long.wav", 1.7e9 + 30, testsupport::silentWav(8000, 8000 * 45));
  makeFile(documents() / "Alpha" / "Short.m4a", 1.7e9 + 31, testsupport::silentWav(8000, 8000 * 30));
  // Mute's content is only its header, so no length can be read from it.
  makeFile(documents() / "Alpha" / "Mute.amr", 1.7e9 + 32, "#!AMR\n");
  // Each new file is inserted into the Alpha folder so it shows up as a row of the list.
  for (const char* name : {"Long.wav", "Short.m4a", "Mute.amr"}) ASSERT_TRUE(folder("Alpha")->insertChild(name));
  // The temporary directory holds an empty en-us model folder. With the locale set to en_US,
  // pointing the model root here gives a recogniser, while the missing "none" path below gives
  // none.
  testsupport::TempDir models;
  fs::create_directories(models.path() / "en-us");
  NSLocale::setCurrentForTesting("en_US");
  // The real model root is saved here and restored after the loop, together with the test locale.
  const std::string modelRoot = SFSpeechRecognizer::modelRoot();

  // As the cases expect, Text comes only with a single recording of at most 30 s that has a
  // recogniser, so Long, Mute and the case without a recogniser lose it. Merge and Mix need two
  // recordings, and a reminder in the selection removes ConvertTo, Merge and Mix. The Watch row
  // needs a companion and is left out for the AMR recording. With moving off, MoveTo disappears,
  // and a lone folder gets no sheet at all.
  const SheetCase cases[] = {
      {"two recordings and a folder", {"Recording 01", "Recording 02", "Sub A"}, true, true, false,
       {"MoveTo", "SaveToAlbum", "ConvertTo", "MergeAction", "MixAction", "Cancel"}},
      {"one recording and a folder", {"Recording 01", "Sub A"}, true, true, false,
       {"MoveTo", "SaveToAlbum", "ConvertTo", "Cancel"}},
      {"two reminders where moving is off", {"Recording 05", "Recording 09"}, false, true, false, {"SaveToAlbum", "Cancel"}},
      {"a reminder among recordings", {"Recording 05", "Recording 01", "Recording 02"}, true, true, false,
       {"MoveTo", "SaveToAlbum", "Cancel"}},
      {"folders only", {"Sub A", "Sub B"}, true, true, false, {"MoveTo", "Cancel"}},
      {"folders only where moving is off", {"Sub A", "Sub B"}, false, true, false, {"Cancel"}},
      {"one folder", {"Sub A"}, true, true, false, {"MoveTo", "Cancel"}},
      {"one folder where moving is off: no sheet", {"Sub A"}, false, true, false, {}},
      {"one short recording", {"Recording 01"}, true, true, false,
       {"Text", "MoveTo", "SaveToAlbum", "ConvertTo", "AddReminder", "More", "Cancel"}},
      {"30 s read from the file", {"Short"}, true, true, false,
       {"Text", "MoveTo", "SaveToAlbum", "ConvertTo", "AddReminder", "More", "Cancel"}},
      {"45 s read from the file", {"Long"}, true, true, false,
       {"MoveTo", "SaveToAlbum", "ConvertTo", "AddReminder", "More", "Cancel"}},
      {"an unreadable length is no pass", {"Mute"}, true, true, false,
       {"MoveTo", "SaveToAlbum", "ConvertTo", "AddReminder", "More", "Cancel"}},
      {"no recogniser for the locale", {"Recording 01"}, true, false, false,
       {"MoveTo", "SaveToAlbum", "ConvertTo", "AddReminder", "More", "Cancel"}},
      {"a watch app", {"Recording 02"}, true, false, true,
       {"MoveTo", "SaveToAlbum", "ConvertTo", "Watch", "AddReminder", "More", "Cancel"}},
      {"an AMR recording with a watch app", {"Recording 04"}, true, false, true,
       {"MoveTo", "SaveToAlbum", "ConvertTo", "AddReminder", "More", "Cancel"}},
      {"one reminder", {"Recording 05"}, true, true, true, {"Text", "MoveTo", "SaveToAlbum", "Watch", "Cancel"}},
      {"one reminder where moving is off", {"Recording 09"}, false, false, false, {"SaveToAlbum", "Cancel"}},
  };
  auto list = showList("Alpha");
  // Both reminder items are marked for reload so the side files written above are taken into
  // account.
  for (const char* name : {"Recording 05", "Recording 09"}) itemNamed(list, name)->setNeedReload();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SFSpeechRecognizer::setModelRoot(c.recognizer ? models.path().string() : (models.path() / "none").string());
    // The companion lives only for one case; it is destroyed at the end of the iteration, so the
    // next case without a watch really has none.
    std::optional<WatchCompanion> watch;
    if (c.watch) watch.emplace();
    list->setCanMove(c.canMove);
    ContentTableViewController::Items items;
    for (const auto& name : c.items) {
      items.push_back(itemNamed(list, name));
      ASSERT_TRUE(items.back()) << name;
    }
    // action returns the sheet it presents, or null when there is nothing to offer; the check
    // below ties null to an empty row list.
    auto sheet = list->action(items);
    std::vector<std::string> expected;
    for (const auto& key : c.rows) expected.push_back(titleOf(key));
    EXPECT_EQ(shownSheet(), expected);
    EXPECT_EQ(sheet != nullptr, !c.rows.empty());
    // The sheet is dismissed after each case so the next shownSheet reads only the new one.
    dismissShown();
  }
  SFSpeechRecognizer::setModelRoot(modelRoot);
  NSLocale::setCurrentForTesting("");
}

TEST_F(ListTemplateTest, TheMoreSheetOffersTheEditsOfOneRecording) {
  auto list = showList("Alpha");
  list->moreAction(itemNamed(list, "Recording 01"));
  std::vector<std::string> expected;
  for (const char* key : {"TrimAction", "SplitAction", "MergeAction", "MixAction", "VoiceChanger", "Ringtone",
                          "VolumeAction", "SpeedAction", "Cancel"})
    expected.push_back(NSLocalizedString(key));
  EXPECT_EQ(shownSheet(), expected);
  dismissShown();
  // With no item, moreAction shows nothing and returns false.
  EXPECT_FALSE(list->moreAction(nullptr));
}

TEST_F(ListTemplateTest, TrimFromTheMoreSheetLoadsTheRecordingWithoutPlayingIt) {
  auto list = showList("Alpha");
  auto item = itemNamed(list, "Recording 13");
  // The More sheet is presented from the root view controller, which is where its Trim action is
  // chosen.
  list->moreAction(item);
  RunLoop::main().runUntilIdle();
  ASSERT_TRUE(UITestDriver::chooseAlertAction(ControllerFactory::rootViewController(), NSLocalizedString("TrimAction")));
  RunLoop::main().runUntilIdle();
  auto player = PlayingCenter::shared();
  EXPECT_EQ(player->currentItem(), item);
  EXPECT_FALSE(player->isPlaying());
  // The player's queue is the list's playable records, and the chosen row stays selected. The play
  // screen opens in trimming mode, not in split mode.
  EXPECT_EQ(player->items(), list->playRecords());
  EXPECT_EQ(list->tableView()->indexPathForSelectedRow(), rowOf(list, "Recording 13"));
  EXPECT_TRUE(ControllerFactory::playViewController()->isTrimming());
  EXPECT_FALSE(ControllerFactory::playViewController()->isSplit());
}

TEST_F(ListTemplateTest, TheFormatSheetLeavesOutTheRecordingsOwnFormats) {
  auto list = showList("Alpha");
  // A folder whose name ends in .wav checks that formats are judged from recordings, not from
  // names.
  makeDir(documents() / "Alpha" / "Takes.wav", 1.7e9 + 200);  // a folder named like a WAV file
  ASSERT_TRUE(folder("Alpha")->insertChild("Takes.wav"));
  list->load();
  auto takes = itemNamed(list, "Takes.wav");
  ASSERT_TRUE(takes && takes->isFolder());
  list->convertTo({itemNamed(list, "Recording 02"), itemNamed(list, "Recording 04"), takes});
  const std::vector<std::string> keys{"M4A", "AAC", "MP4", "CAF", "AIFC", "AIFF", "WAV"};
  // Recording 02 and Recording 04 take MP3 and AMR out of the list. The shown sheet has exactly
  // one more row than the formats, after them.
  EXPECT_EQ(list->convertFormats(), keys) << "MP3 and AMR left out; the folder takes no WAV away";
  auto shown = shownSheet();
  ASSERT_EQ(shown.size(), keys.size() + 1);
  EXPECT_TRUE(std::equal(keys.begin(), keys.end(), shown.begin()));
  dismissShown();
  // A selection of folders only has no format to leave out or convert, so convertTo returns false
  // and nothing is shown.
  EXPECT_FALSE(list->convertTo({takes})) << "folders only: no sheet";
  EXPECT_TRUE(shownSheet().empty());
}

TEST_F(ListTemplateTest, ChangingAReminderBetweenPastAndFutureRegroupsTheList) {
  makeSideFile(documents() / "Gamma" / "Recording 18.plist", "k18", 1.6e9, -1);  // long past: completed
  auto list = showList("Gamma");
  auto item = itemNamed(list, "Recording 18");
  item->setNeedReload();
  ASSERT_TRUE(item->reminderCompleted());
  auto editor = ReminderViewController::create();
  // searches records each search the list runs; its size before the change is the baseline.
  const size_t searched = list->searches.size();

  Reminder future = Reminder::init();
  future.setTime(NSDate(2e9));
  // Moving a completed reminder into the future runs one new search with no key and clears the
  // completed flag.
  list->modifyReminder(*editor, future, item);
  ASSERT_EQ(list->searches.size(), searched + 1);
  EXPECT_EQ(list->searches.back(), std::nullopt) << "searched again with no key";
  EXPECT_FALSE(item->reminderCompleted());

  future.setName("Call back");
  list->modifyReminder(*editor, future, item);
  // The time is unchanged, so renaming the reminder adds no search.
  EXPECT_EQ(list->searches.size(), searched + 1) << "a change of name only reloads the row";
}

// A change of a reminder whose side file cannot be written (a folder has taken its place, which
// stops root too) is not saved: an alert says so and why, and the row still shows the earlier
// reminder, which is still the one that rings.
TEST_F(ListTemplateTest, AReminderChangeThatCannotBeSavedSaysSoAndTheRowShowsTheReminderThatRings) {
  const fs::path side = documents() / "Gamma" / "Recording 18.plist";
  makeSideFile(side, "k18", 2e9, Reminder::kEveryWeek);
  auto list = showList("Gamma");
  auto item = itemNamed(list, "Recording 18");
  item->setNeedReload();
  item->restoreReminder();
  list->tableView()->reloadData();  // the row was made before the side file was seen
  RunLoop::main().runUntilIdle();
  // The helper lays the table out and reads the row's detail text. It returns "(no row)" when the
  // cell is missing, so a lost row shows up as a mismatch instead of a crash.
  auto detail = [&] {
    list->tableView()->layoutIfNeeded();
    auto cell = std::dynamic_pointer_cast<RecordCell>(list->tableView()->cellForRowAtIndexPath(rowOf(list, "Recording 18")));
    return cell ? cell->innerDetailTextLabel()->text() : std::string("(no row)");
  };
  const std::string earlier = detail();
  ASSERT_NE(earlier.find(NSLocalizedString("RepeatsEveryWeek")), std::string::npos) << earlier;

  fs::remove(side);
  // A directory now sits at the side file's path, so writing the changed reminder must fail.
  fs::create_directories(side);
  Reminder changed = Reminder::init();
  changed.setTime(NSDate(2.1e9));
  list->modifyReminder(*ReminderViewController::create(), changed, item);
  RunLoop::main().runUntilIdle();

  auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(alert) << "the user is told";
  // Formatting with an empty argument leaves the title's fixed prefix; rfind with position 0
  // returning 0 means the title starts with it.
  const std::string notSaved = NSLocalizedStringWithFormat("ReminderNotSaved", std::string());
  EXPECT_EQ(alert->title().rfind(notSaved, 0), 0u) << alert->title();
  EXPECT_NE(alert->title().find("Recording 18.plist"), std::string::npos) << alert->title();
  EXPECT_EQ(detail(), earlier) << "the row shows the reminder that rings";
  // The only scheduled notification is still the earlier weekly one at 2e9, not the failed change
  // at 2.1e9.
  const auto rings = LocalNotificationCenter::shared().scheduledLocalNotifications();
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].fireDate, NSDate(2e9));
  EXPECT_EQ(rings[0].repeatInterval, NSCalendarUnitWeekOfYear);
  ASSERT_TRUE(alert->chooseActionWithTitle(NSLocalizedString("OK")));
  RunLoop::main().runUntilIdle();
  // After OK closes the alert, the row still shows the earlier reminder.
  EXPECT_EQ(detail(), earlier);
}

TEST_F(ListTemplateTest, TheTextRowOpensTheTranscriptScreenOnItsRecording) {
  auto list = showList("Alpha");
  auto item = itemNamed(list, "Recording 01");
  list->convertToText(item);
  RunLoop::main().runUntilIdle();
  auto stack = ControllerFactory::mainViewController()->mainNavigationController()->viewControllers();
  ASSERT_FALSE(stack.empty());
  auto screen = std::dynamic_pointer_cast<TextViewController>(stack.back());
  ASSERT_TRUE(screen) << "the transcript screen is on top";
  EXPECT_EQ(screen->item(), item);
  // The screen goes before the application's shared objects do (its speech request answers later).
  ControllerFactory::mainViewController()->mainNavigationController()->popViewControllerAnimated(false);
  RunLoop::main().runUntilIdle();
}

TEST_F(ListTemplateTest, TheSpeedRowAsksForASpeedAndItsOkStartsTheSpeedJobOnThatRecording) {
  auto list = showList("Alpha");
  auto item = itemNamed(list, "Recording 01");
  list->adjustSpeed(item);
  RunLoop::main().runUntilIdle();
  auto chooser = std::dynamic_pointer_cast<PlaybackSpeedPopover>(ControllerFactory::presentedViewController());
  ASSERT_TRUE(chooser) << "the speed chooser is shown";
  // The chooser opens at 1.0; picking 1.25 should give the editor a scale of 1 / 1.25 = 0.8.
  EXPECT_FLOAT_EQ(chooser->speed(), 1.0f);
  chooser->setSpeed(1.25f);
  ASSERT_TRUE(UITestDriver::tap(chooser->okButton()));
  auto adapter = EditorAdapter::shared();
  testsupport::runMainUntil([&] { return adapter->isRunning(); });
  ASSERT_TRUE(adapter->isRunning());
  EXPECT_EQ(adapter->type(), EditorJobTypeAdjustSpeed);
  ASSERT_TRUE(adapter->editor());
  EXPECT_NEAR(adapter->editor()->scale(), 1.0 / 1.25, 1e-4);
  // At most 3000 rounds, each spinning about 10 ms of real time and advancing the virtual clock by
  // 0.1 s, so the job gets up to 300 s of virtual time to finish.
  for (int i = 0; i < 3000 && adapter->isRunning(); ++i) {  // the overlay goes on the virtual clock
    RunLoop::main().runUntil([] { return false; }, 0.01);
    RunLoop::main().advance(0.1);
  }
  EXPECT_FALSE(adapter->isRunning()) << "the job did not end";
}

// "More" opens the recording's own submenu, from the sheet and from the peek; it never reads like
// the settings' row that opens the maker's page.
TEST_F(ListTemplateTest, TheMoreRowsOfSheetAndPeekAreNotTheMakersPageRow) {
  // A MoreURL default is set and Settings is reset, so the settings list includes an ActionMore
  // row; the loop keeps the text of the last such row.
  NSUserDefaults::standardUserDefaults().setObject(PlistValue(std::string("https://example.org/maker")), "MoreURL");
  Settings::resetForTesting();
  std::string makersPage;
  for (const auto& section : Settings::shared().settingItems())
    for (const auto& row : section)
      if (row->action() == SettingItem::ActionMore) makersPage = row->text();
  ASSERT_FALSE(makersPage.empty());

  auto list = showList("Alpha");
  auto item = itemNamed(list, "Recording 02");
  list->action({item});
  const auto sheet = shownSheet();
  ASSERT_GE(sheet.size(), 2u);
  // Recording 02 is not a reminder, so More is expected just before Cancel, which is last.
  const std::string sheetMore = sheet[sheet.size() - 2];  // the last row before Cancel
  dismissShown();
  const auto peek = list->previewWithItem(item);
  ASSERT_FALSE(peek.empty());
  // The peek's last entry must carry the same title as the sheet's More row.
  EXPECT_EQ(sheetMore, peek.back()->title());
  EXPECT_NE(makersPage, sheetMore);
}
