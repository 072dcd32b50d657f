// Reminders as the shell receives them: the alert and its sound, and the notifications of
// removed reminders cancelled when the library has loaded.
#include <filesystem>

#include "library/RecordsManager.h"
#include "library/Settings.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/PropertyList.h"
#include "platform/services/LocalNotificationCenter.h"
#include "platform/uikit/UIAlertController.h"
#include "shell/ControllerFactory.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

// Only a sound that names an existing file inside the reminders folder brings up the alert. A
// missing file, a name that climbs out with "..", "..", an empty name and an absolute path all
// show nothing.
TEST_F(ShellTest, AReminderAlertPlaysOnlyASoundInsideTheRemindersFolder) {
  // Set before launch, so the presented controller checked below is expected to be the reminder
  // alert or nothing.
  Settings::shared().setThemeDidPrompt(true);
  auto d = launchToRoot();
  const fs::path sounds = RecordsManager::shared().remindersRoot()->fullPath();
  testsupport::writeFile(sounds / "Wake.wav", testsupport::silentWav(8000, 800));
  // Outside.wav really exists one level up, so refusing "../Outside.wav" shows the path must stay
  // inside the folder, not just point to a real file.
  testsupport::writeFile(sounds.parent_path() / "Outside.wav", testsupport::silentWav(8000, 800));
  struct Case {
    const char* soundName;
    bool alerts;
  };
  const Case cases[] = {
      {"Wake.wav", true},         {"Missing.wav", false}, {"../Outside.wav", false},
      {"..", false},              {"", false},            {"/etc/passwd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.soundName);
    UILocalNotification n;
    n.soundName = c.soundName;
    n.alertBody = "Call back";
    d->showReminder(n);
    // Runs the main loop until idle, so the alert is presented before it is looked up.
    RunLoop::main().runUntilIdle();
    auto alert = std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController());
    ASSERT_EQ(alert != nullptr, c.alerts);
    if (!alert) continue;
    EXPECT_EQ(alert->title(), NSLocalizedString("Reminder"));
    EXPECT_EQ(alert->message(), "Call back");
    ASSERT_TRUE(alert->chooseActionWithTitle(NSLocalizedString("OK")));
    // Lets the dismissal finish, so the next case does not find this alert still presented.
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(std::dynamic_pointer_cast<UIAlertController>(ControllerFactory::presentedViewController()));
  }
}

TEST_F(ShellTest, NotificationsOfRemovedRemindersAreCancelledOnceLoaded) {
  // Stores one reminder, key kept-key with Repeats -1, an hour after the pinned clock time.
  const fs::path sounds = fs::path(RecordsManager::shared().libraryRoot()) / "Sounds";
  testsupport::writeFile(sounds / "Kept.aif", "aif");
  ASSERT_TRUE(PropertyList::writeFile(
      sounds / "Kept.plist",
      PlistDictionary{{"Key", std::string("kept-key")}, {"Time", NSDate(testsupport::kPinnedNow + 3600)},
                      {"Repeats", int64_t(-1)}}));
  auto& center = LocalNotificationCenter::shared();
  // Four notifications are scheduled: one for the stored reminder, one for a key with no reminder,
  // one with an empty key, and one without a Key entry at all.
  for (const char* key : {"kept-key", "gone-key", ""}) {
    UILocalNotification n;
    n.fireDate = NSDate(testsupport::kPinnedNow + 3600);
    n.userInfo = {{"Key", key}};
    center.scheduleLocalNotification(n);
  }
  UILocalNotification keyless;
  keyless.fireDate = NSDate(testsupport::kPinnedNow + 3600);
  center.scheduleLocalNotification(keyless);

  launchToRoot();
  std::vector<std::string> left;
  for (const auto& n : center.scheduledLocalNotifications()) {
    auto it = n.userInfo.find("Key");
    left.push_back(it == n.userInfo.end() ? "(none)" : it->second);
  }
  // Sorted because the scheduled order is not checked. Only gone-key is cancelled; the empty key
  // and the keyless notification ("(none)") are left alone.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"", "(none)", "kept-key"}));
}
