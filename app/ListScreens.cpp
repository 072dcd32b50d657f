/*
 * Builds the library screens drawn for pictures: makeHome makes a temporary home, points
 * MURMELIO_HOME at it, fills it with generated WAV recordings in dated folders and loads the
 * library from it. Each public function then arranges its own state (reminders, read marks, trash
 * contents), wraps its list in themedNavigation and returns it. States that need the shown
 * controller, such as edit mode, chosen rows or a presented sheet, are set in a block posted to
 * the main queue, which runs after the function has returned; weak pointers let that block do
 * nothing if the controller is gone by then.
 */
#include "app/ListScreens.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/PlaylistsViewController.h"
#include "browser/RecordsViewController.h"
#include "browser/RemindersViewController.h"
#include "browser/SaveRootViewController.h"
#include "browser/SaveViewController.h"
#include "browser/TrashViewController.h"
#include "library/RecordsManager.h"
#include "library/Reminder.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "shell/DesktopShare.h"
#include "shell/NavigationBar.h"
#include "shell/Toolbar.h"

namespace fs = std::filesystem;

namespace ListScreens {
namespace {

// A mono 8-bit WAV of `seconds` of quiet noise at 4 kHz, dated `mtime`.
void writeWav(const fs::path& path, double seconds, double mtime) {
  fs::create_directories(path.parent_path());
  const uint32_t rate = 4000;
  // One byte per sample at 4000 samples a second, with the fraction dropped: 187 seconds gives
  // 748000 bytes.
  const auto bytes = static_cast<uint32_t>(seconds * rate);
  std::string data = "RIFF";
  auto le32 = [&data](uint32_t v) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto le16 = [&data](uint16_t v) {
    data.push_back(static_cast<char>(v & 0xff));
    data.push_back(static_cast<char>(v >> 8));
  };
  // The RIFF size counts everything after itself: 4 bytes of "WAVE", 24 of the format chunk and 8
  // of the data header, hence 36 plus the samples (748036 for 187 seconds). Byte rate equals the
  // sample rate and block align is 1 because each frame is one 8-bit mono sample.
  le32(36 + bytes);
  data += "WAVEfmt ";
  le32(16);
  le16(1);  // PCM
  le16(1);  // mono
  le32(rate);
  le32(rate);
  le16(1);
  le16(8);
  data += "data";
  le32(bytes);
  // Unsigned 8-bit samples centre on 128; i * 7919 % 5 is 0 to 4, so each sample lies between 126
  // and 130, a faint noise, and unsigned wrap of the product keeps the remainder in that range.
  for (uint32_t i = 0; i < bytes; ++i) data.push_back(static_cast<char>(128 + (i * 7919 % 5) - 2));
  if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data.data(), 1, data.size(), file);
    std::fclose(file);
  }
  // Both the access and the modification time become mtime, in whole seconds.
  const timespec t{static_cast<time_t>(mtime), 0};
  const timespec times[2] = {t, t};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Points the library at a fresh home, with the picture's theme when one is given, holding an
// "Interviews" folder and three more; false when the home cannot be made.
bool makeHome(const std::string& theme) {
  // The pattern is static because mkdtemp writes the made name into it, and the exit handler,
  // which captures nothing, has to find that same name to remove the tree when the process ends.
  static char pattern[] = "/tmp/murmelio-lists-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  std::atexit([] {
    std::error_code error;
    fs::remove_all(pattern, error);
  });
  const fs::path docs = fs::path(pattern) / "Documents";
  // The home is set and the cloud folder unset before loadRecords below, so the library is loaded
  // with this home and no cloud folder in the environment.
  setenv("MURMELIO_HOME", pattern, 1);
  unsetenv("MURMELIO_CLOUD_DIR");
  // Another home starts with settings of its own: the picture's theme goes into them.
  if (!theme.empty()) NSUserDefaults::standardUserDefaults().registerDefaults({{"Theme", PlistValue(theme)}});
  // when is decremented before each call, so each file is an hour older than the one before: the
  // interviews from 1.77e9 − 3600 down to 1.77e9 − 18000 seconds, the lecture 6 hours and the riff
  // 7 hours before 1.77e9. "Archive" stays an empty folder.
  double when = 1.77e9;
  const char* interviews[] = {"Interview with Anna", "Interview with Ben", "Interview with Carla", "Interview with Dan",
                              "Interview with Eva"};
  const double lengths[] = {187, 243, 95, 131, 62};
  for (int i = 0; i < 5; ++i) writeWav(docs / "Interviews" / (std::string(interviews[i]) + ".wav"), lengths[i], when -= 3600);
  writeWav(docs / "Lectures" / "Lecture 01.wav", 301, when -= 3600);
  writeWav(docs / "Song ideas" / "Guitar riff.wav", 14, when -= 3600);
  fs::create_directories(docs / "Archive");
  RecordsManager::shared().loadRecords();
  return true;
}

std::shared_ptr<UINavigationController> themedNavigation(const std::shared_ptr<UIViewController>& top) {
  // The bar and toolbar come from these factories, so the list shows the application's own bar
  // classes, tinted with the current appearance's colour.
  auto nav = std::make_shared<UINavigationController>([] { return std::shared_ptr<UINavigationBar>(NavigationBar::create()); },
                                                      [] { return std::shared_ptr<UIToolbar>(Toolbar::create()); });
  nav->view()->setTintColor(UIAppearance::shared().tintColor());
  nav->pushViewController(top, false);
  return nav;
}

// Only the folder's direct children that are not folders, in the order children() gives them;
// empty when there is no local root or no such folder.
std::vector<RecordItem::Ptr> recordingsOf(const std::string& folderName) {
  std::vector<RecordItem::Ptr> out;
  auto root = RecordsManager::shared().localRoot();
  auto folder = root ? root->childWithFilename(folderName) : nullptr;
  if (!folder) return out;
  for (const auto& child : folder->children())
    if (!child->isFolder()) out.push_back(child);
  return out;
}

}  // namespace

std::shared_ptr<UIViewController> reminders(const std::string& theme) {
  if (!makeHome(theme)) return nullptr;
  auto root = RecordsManager::shared().remindersRoot();
  if (!root) return nullptr;
  struct Entry {
    const char* name;
    double time;  // seconds since 1970
    bool weekly;
  };
  // Two still due, one weekly whose first time has passed (still scheduled), two done.
  const Entry entries[] = {{"Call the dentist", 1.93e9, false},
                           {"Water the plants", 1.7e9, true},
                           {"Pick up the tickets", 1.9e9, false},
                           {"Send the invoice", 1.76e9, false},
                           {"Book the hall", 1.75e9, false}};
  // Each reminder's file is ten minutes older than the one before.
  double mtime = 1.77e9;
  for (const Entry& entry : entries) {
    const std::string file = std::string(entry.name) + ".wav";
    writeWav(fs::path(root->fullPath()) / file, 6, mtime -= 600);
    auto item = root->insertChild(file);
    // A file the reminders folder does not insert is skipped, its WAV left on disk. A weekly entry
    // gets kEveryWeek, the others repeat mode 0, and every inserted item is marked read.
    if (!item) continue;
    Reminder reminder = Reminder::init();
    reminder.setName(entry.name);
    reminder.setIsRepeats(entry.weekly);
    reminder.setRepeatsMode(entry.weekly ? Reminder::kEveryWeek : 0);
    reminder.setTime(NSDate(entry.time));
    item->setReminder(reminder);
    item->setIsRead(true);
  }
  return themedNavigation(RemindersViewController::create());
}

std::shared_ptr<UIViewController> playlist(const std::string& theme) {
  if (!makeHome(theme)) return nullptr;
  auto items = recordingsOf("Interviews");
  for (const auto& item : items) item->setIsRead(true);
  auto list = PlaylistsViewController::create(items);
  auto nav = themedNavigation(list);
  // In edit mode: entries are reordered and removed, the back button is hidden.
  std::weak_ptr<PlaylistsViewController> weak = list;
  dispatch_async_main([weak] {
    if (auto shown = weak.lock()) shown->beginEdit();
  });
  return nav;
}

std::shared_ptr<UIViewController> trashEditing(const std::string& theme) {
  if (!makeHome(theme)) return nullptr;
  auto items = recordingsOf("Interviews");
  // At most the first four interviews go to the trash, then the empty "Archive" folder, so with
  // the home made above the trash holds five rows and rows 1 and 3 exist.
  for (size_t i = 0; i < items.size() && i < 4; ++i) items[i]->moveToTrash();
  if (auto archive = RecordsManager::shared().localRoot()->childWithFilename("Archive")) archive->moveToTrash();
  auto list = TrashViewController::create();
  auto nav = themedNavigation(list);
  // In edit mode with two rows chosen.
  std::weak_ptr<TrashViewController> weak = list;
  dispatch_async_main([weak] {
    auto shown = weak.lock();
    if (!shown) return;
    shown->beginEdit();
    // Each row is selected on the table and also passed to the controller's own selection handler,
    // so both the table and the controller treat it as chosen.
    for (NSInteger row : {1, 3}) {
      const auto indexPath = NSIndexPath::indexPathForRow(row, 0);
      shown->tableView()->selectRowAtIndexPath(indexPath, false, UITableViewScrollPosition::None);
      shown->didSelectRowAtIndexPath(*shown->tableView(), indexPath);
    }
  });
  return nav;
}

std::shared_ptr<UIViewController> shareSheet(const std::string& theme) {
  if (!makeHome(theme)) return nullptr;
  auto items = recordingsOf("Interviews");
  for (const auto& item : items) item->setIsRead(true);
  auto list = PlaylistsViewController::create(items);
  auto nav = themedNavigation(list);
  std::weak_ptr<UINavigationController> weak = nav;
  auto file = items.empty() ? std::string() : items.front()->fullPath();
  dispatch_async_main([weak, file] {
    auto shown = weak.lock();
    if (!shown) return;
    // The sheet a row's share action opens, anchored at the navigation bar as the lists anchor it.
    auto sheet = std::make_shared<DesktopShareViewController>(std::vector<ShareAdapter::ActivityItem>{{file, true}});
    sheet->setModalPresentationStyle(UIModalPresentationStyle::Popover);
    // The sheet is anchored only when it has a popover controller and the navigation bar exists;
    // otherwise it is presented with no source view.
    if (auto popover = sheet->popoverPresentationController(); popover && shown->navigationBar()) {
      popover->setSourceView(shown->navigationBar());
      popover->setSourceRect(shown->navigationBar()->bounds());
    }
    shown->presentViewController(sheet, false);
  });
  return nav;
}

std::shared_ptr<UIViewController> moveChooser(const std::string& theme) {
  if (!makeHome(theme)) return nullptr;
  auto folder = RecordsManager::shared().localRoot()->childWithFilename("Interviews");
  auto list = RecordsViewController::create();
  list->setParentItem(folder);
  auto nav = themedNavigation(list);
  std::weak_ptr<UINavigationController> weak = nav;
  dispatch_async_main([weak, folder] {
    auto shown = weak.lock();
    // Without an "Interviews" folder nothing is presented.
    if (!shown || !folder) return;
    auto moving = recordingsOf("Interviews");
    // At most three recordings are moved, each given the interviews folder as its original parent,
    // one parent per item.
    moving.resize(std::min<size_t>(moving.size(), 3));
    auto chooser = SaveViewController::create();
    chooser->setItems(moving);
    chooser->setOriginalParents(std::vector<RecordItem::Ptr>(moving.size(), folder));
    chooser->view()->setTintColor(UIAppearance::shared().tintColor());
    // Anchored at the navigation bar, as a list's "Move to" does.
    if (auto popover = chooser->popoverPresentationController(); popover && shown->navigationBar()) {
      popover->setSourceView(shown->navigationBar());
      popover->setSourceRect(shown->navigationBar()->bounds());
    }
    shown->presentViewController(chooser, false);
    // One level down, in the folder the recordings come from.
    chooser->pushViewController(chooser->levelForFolder(folder), false);
  });
  return nav;
}

}  // namespace ListScreens
