// The list template's action sheets and the hand-offs to other screens and services.
#include <algorithm>
#include <cmath>

#include "audio/Editor.h"
#include "audio/EditorAdapter.h"
#include "audio/PlayingCenter.h"
#include "browser/ContentTableViewController.h"
#include "browser/SaveViewController.h"
#include "browser/GroupViewController.h"
#include "library/Reminder.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPopoverPresentationController.h"
#include "platform/services/SFSpeechRecognizer.h"
#include "platform/services/WCSession.h"
#include "screens/TextViewController.h"
#include "shell/ControllerFactory.h"
#include "shell/MainNavigationController.h"
#include "shell/MainViewController.h"
#include "screens/PlayViewController.h"
#include "shell/ReminderViewController.h"
#include "shell/ShareAdapter.h"

namespace {
using Sheet = std::shared_ptr<UIAlertController>;

Sheet newSheet() { return UIAlertController::alertControllerWithTitle("", "", UIAlertControllerStyle::ActionSheet); }

// Adds a default-style row titled with the localized text for `key`; the handler is moved into the
// action's closure, so a tap runs it with no argument.
void addRow(const Sheet& sheet, const std::string& key, std::function<void()> handler) {
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString(key), UIAlertActionStyle::Default,
                                                  [handler = std::move(handler)](UIAlertAction&) { handler(); }));
}

// The Cancel row has no handler, so tapping it only dismisses the sheet.
void addCancel(const Sheet& sheet) {
  sheet->addAction(UIAlertAction::actionWithTitle(NSLocalizedString("Cancel"), UIAlertActionStyle::Cancel));
}

// A transcript is offered for recordings of at most this many seconds.
constexpr double kMaxTextDuration = 40;
}  // namespace

// Keeps the order of `items` but drops null entries and folders, so an empty result means the
// selection held no recordings.
ContentTableViewController::Items ContentTableViewController::recordingsAmong(const Items& items) {
  Items recordings;
  for (const auto& item : items)
    if (item && !item->isFolder()) recordings.push_back(item);
  return recordings;
}

// Popovers are anchored to the navigation bar when the list sits in a navigation controller, and
// to the table view otherwise.
std::shared_ptr<UIView> ContentTableViewController::anchorView() {
  if (auto navigation = navigationController()) return navigation->navigationBar();
  return tableView();
}

// Asks for popover style and, when a popover controller exists, points it at the whole bounds of
// the anchor view, then presents through the factory with animation.
void ContentTableViewController::presentAnchored(const std::shared_ptr<UIViewController>& controller) {
  controller->setModalPresentationStyle(UIModalPresentationStyle::Popover);
  if (auto popover = controller->popoverPresentationController()) {
    auto anchor = anchorView();
    popover->setSourceView(anchor);
    popover->setSourceRect(anchor->bounds());
  }
  ControllerFactory::presentViewController(controller, true);
}

// A transcript needs a duration that is finite, above zero and at most kMaxTextDuration, plus a
// speech recognizer for the current locale. For example, 12.5 and 40 seconds pass, 40.1 fails, and
// a NaN read from the file fails the isfinite check.
bool ContentTableViewController::canTranscribe(const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return false;
  // An unknown duration (-1) is read from the file; a file that cannot be read is not offered.
  double seconds = item->duration();
  if (seconds < 0) seconds = item->assetDuration();
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxTextDuration) return false;
  return SFSpeechRecognizer::recognizerWithLocale(NSLocale::currentLocale().localeIdentifier()) != nullptr;
}

// Recordings in the "amr" format are never offered; otherwise the device must support the session
// and the watch app must be installed.
bool ContentTableViewController::canSendWatch(const RecordItem::Ptr& item) {
  if (!item || item->isFolder() || item->format() == "amr") return false;
  return WCSession::isSupported() && WCSession::defaultSession().isWatchAppInstalled();
}

// Builds and presents the sheet for the selection; returns null without presenting when the
// selection is empty, its single item is null, or no row applies.
std::shared_ptr<UIAlertController> ContentTableViewController::action(const Items& items) {
  if (items.empty()) return nullptr;
  auto self = std::static_pointer_cast<ContentTableViewController>(shared_from_this());
  // Rows hold only a weak reference, so a tap after the list is gone does nothing.
  std::weak_ptr<ContentTableViewController> weak = self;
  auto sheet = newSheet();
  // `on` turns a body that takes the list into a no-argument handler that locks the weak reference
  // first.
  auto on = [weak](auto body) {
    return [weak, body] {
      if (auto list = weak.lock()) body(*list);
    };
  };
  // Rows depend on what the selection holds: move for any mix, save only if a recording is
  // present, convert only if no recording is a reminder, merge and mix only for two or more such
  // recordings. For example, two folders and one recording get MoveTo (when canMove allows),
  // SaveToAlbum and ConvertTo, but not merge or mix.
  if (items.size() >= 2) {
    const Items recordings = recordingsAmong(items);
    const bool anyReminder = std::any_of(recordings.begin(), recordings.end(), [](const auto& i) { return i->isReminder(); });
    // Every handler captures the whole selection, folders included, not just `recordings`.
    if (canMove()) addRow(sheet, "MoveTo", on([items](ContentTableViewController& l) { l.moveTo(items); }));
    if (!recordings.empty()) addRow(sheet, "SaveToAlbum", on([items](ContentTableViewController& l) { l.saveToAlbum(items); }));
    if (!recordings.empty() && !anyReminder)
      addRow(sheet, "ConvertTo", on([items](ContentTableViewController& l) { l.convertTo(items); }));
    if (recordings.size() >= 2 && !anyReminder) {
      addRow(sheet, "MergeAction", on([items](ContentTableViewController& l) { l.mergeRecords(items); }));
      addRow(sheet, "MixAction", on([items](ContentTableViewController& l) { l.mixRecords(items); }));
    }
    addCancel(sheet);
  } else {
    const RecordItem::Ptr item = items.front();
    if (!item) return nullptr;
    // The item's row, if it is still in the list, goes through visableIndexPathIfNeed before the
    // sheet appears.
    if (auto indexPath = indexPathForItem(item)) visableIndexPathIfNeed(*indexPath, false);
    // A reminder recording loses ConvertTo, AddReminder and More.
    if (!item->isFolder()) {
      const bool isReminder = item->isReminder();
      if (canTranscribe(item)) addRow(sheet, "Text", on([item](ContentTableViewController& l) { l.convertToText(item); }));
      if (canMove()) addRow(sheet, "MoveTo", on([item](ContentTableViewController& l) { l.moveTo({item}); }));
      addRow(sheet, "SaveToAlbum", on([item](ContentTableViewController& l) { l.saveToAlbum({item}); }));
      if (!isReminder) addRow(sheet, "ConvertTo", on([item](ContentTableViewController& l) { l.convertTo({item}); }));
      // Built without addRow because the title is a formatted string rather than a plain
      // localization key.
      if (canSendWatch(item))
        sheet->addAction(UIAlertAction::actionWithTitle(
            NSLocalizedStringWithFormat("SendToFormat", std::string("Apple Watch")), UIAlertActionStyle::Default,
            [weak, item](UIAlertAction&) {
              if (auto list = weak.lock()) list->sendWatch(item);
            }));
      if (!isReminder) {
        addRow(sheet, "AddReminder", on([item](ContentTableViewController& l) { l.reminder(item); }));
        addRow(sheet, "More", on([item](ContentTableViewController& l) { l.moreAction(item); }));
      }
      addCancel(sheet);
    } else if (canMove()) {
      addRow(sheet, "MoveTo", on([item](ContentTableViewController& l) { l.moveTo({item}); }));
      addCancel(sheet);
    }
  }
  // Catches the lone-folder case above, where nothing was added to the sheet.
  if (sheet->actions().empty()) return nullptr;
  presentAnchored(sheet);
  return sheet;
}

// Second-level sheet reached from More, offering editing tools for one recording. Unlike action,
// it does not check for folders or reminders, and each row again holds only a weak reference to
// the list.
std::shared_ptr<UIAlertController> ContentTableViewController::moreAction(const RecordItem::Ptr& item) {
  if (!item) return nullptr;
  const auto indexPath = indexPathForItem(item);
  if (indexPath) visableIndexPathIfNeed(*indexPath, false);
  std::weak_ptr<ContentTableViewController> weak = std::static_pointer_cast<ContentTableViewController>(shared_from_this());
  auto sheet = newSheet();
  // `row` captures the sheet by reference, so it is used only while this call runs.
  auto row = [&](const std::string& key, std::function<void(ContentTableViewController&)> body) {
    addRow(sheet, key, [weak, body] {
      if (auto list = weak.lock()) body(*list);
    });
  };
  // Trim and split close a row's open swipe actions first; the row is looked up again because the
  // list may have changed since the sheet was built.
  auto closeSwipe = [item](ContentTableViewController& l) {
    if (!l.tableView()->isEditing()) return;
    if (auto now = l.indexPathForItem(item)) l.reloadRowWithoutAnimation(*now);
  };
  row("TrimAction", [item, closeSwipe](ContentTableViewController& l) { closeSwipe(l); l.trim(item); });
  row("SplitAction", [item, closeSwipe](ContentTableViewController& l) { closeSwipe(l); l.splitRecord(item); });
  // Merge and mix start here from a one-item selection.
  row("MergeAction", [item](ContentTableViewController& l) { l.mergeRecords({item}); });
  row("MixAction", [item](ContentTableViewController& l) { l.mixRecords({item}); });
  row("VoiceChanger", [item](ContentTableViewController& l) { l.voiceChanger(item); });
  row("Ringtone", [item](ContentTableViewController& l) { l.ringtone(item); });
  row("VolumeAction", [item](ContentTableViewController& l) { l.volumeZoom(item); });
  row("SpeedAction", [item](ContentTableViewController& l) { l.adjustSpeed(item); });
  addCancel(sheet);
  presentAnchored(sheet);
  return sheet;
}

// Only a single item has its row passed to visableIndexPathIfNeed. The adapter is shared, so its
// items, source view and rect are set anew on every call before show.
void ContentTableViewController::share(const Items& items) {
  if (items.empty()) return;
  if (items.size() == 1)
    if (auto indexPath = indexPathForItem(items.front())) visableIndexPathIfNeed(*indexPath, false);
  auto& adapter = ShareAdapter::shared();
  auto anchor = anchorView();
  adapter.setItems(items);
  adapter.setSourceView(anchor);
  adapter.setSourceRect(anchor->bounds());
  adapter.show();
}

// Transfers the recording's file through the default watch session; null items and folders are
// ignored.
void ContentTableViewController::sendWatch(const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return;
  WCSession::defaultSession().transferFile(item->fullPath());
}

// Opens the editor only for a recording currently in the list; this controller becomes the
// editor's delegate, and addReminder and modifyReminder take that role.
void ContentTableViewController::reminder(const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return;
  auto indexPath = indexPathForItem(item);
  if (!indexPath) return;
  visableIndexPathIfNeed(*indexPath, false);
  auto editor = ReminderViewController::create();
  editor->setItem(item);
  editor->setReminderDelegate(std::static_pointer_cast<ContentTableViewController>(shared_from_this()));
  presentAnchored(editor);
}

// Creates a new AIF-format editor flagged as a reminder and has the shared adapter run a reminder
// job with the item and reminder.
void ContentTableViewController::addReminder(ReminderViewController& /*controller*/, const Reminder& reminder,
                                             const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return;
  auto editor = Editor::createInstanceWithFormat("AIF");
  editor->setIsReminder(true);
  EditorAdapter::shared()->executeWithEditor(editor, EditorJobTypeReminder, item, reminder);
}

// Writes the reminder onto the item and shows an alert with the error text if that fails. The
// completed flag is read before and after.
void ContentTableViewController::modifyReminder(ReminderViewController& /*controller*/, const Reminder& reminder,
                                                const RecordItem::Ptr& item) {
  if (!item || item->isFolder()) return;
  const bool completed = item->reminderCompleted();
  std::string error;
  if (!item->setReminder(reminder, &error)) {
    auto alert = UIAlertController::alertControllerWithTitle(NSLocalizedStringWithFormat("ReminderNotSaved", error), "",
                                                             UIAlertControllerStyle::Alert);
    auto ok = UIAlertAction::actionWithTitle(NSLocalizedString("OK"), UIAlertActionStyle::Cancel, nullptr);
    alert->addAction(ok);
    alert->setPreferredAction(ok);
    ControllerFactory::presentViewController(alert, true);
  }
  // Runs even when saving failed: if the completed flag flipped, searchWithKey is called with no
  // key; otherwise only the item's row is reloaded.
  if (item->reminderCompleted() != completed) {
    searchWithKey(std::nullopt);
  } else if (auto indexPath = indexPathForItem(item)) {
    reloadRowWithoutAnimation(*indexPath);
  }
}

// Passes this list, the items and the anchor view to SaveViewController; an empty selection does
// nothing.
void ContentTableViewController::moveTo(const Items& items) {
  if (items.empty()) return;
  SaveViewController::presentForList(std::static_pointer_cast<ContentTableViewController>(shared_from_this()), items,
                                     anchorView());
}

// Runs a BatchMove batch over the items with `folder` as the target.
void ContentTableViewController::saveViewControllerMoveTo(const Items& items, const RecordItem::Ptr& folder) {
  batchRemoveActionWithType(BatchMove, items, folder);
}

// Hides the main screen's bottom view, then pushes the transcript screen for the item onto the
// main navigation stack.
void ContentTableViewController::convertToText(const RecordItem::Ptr& item) {
  if (!item) return;
  ControllerFactory::mainViewController()->hideBottomView(true);
  auto screen = TextViewController::init();
  screen->setItem(item);
  ControllerFactory::mainViewController()->mainNavigationController()->pushViewController(screen, true);
}

namespace {
// Shows the playback panel on `item` without starting it, selects its row and switches the panel
// into trim or split mode.
void openPanelMode(ContentTableViewController& list, const RecordItem::Ptr& item, bool split) {
  // Returns with no change when the item is null or not in the list; a folder skips the panel work
  // and only reaches visableIndexPathIfNeed.
  if (!item) return;
  auto indexPath = list.indexPathForItem(item);
  if (!indexPath) return;
  if (!item->isFolder()) {
    ControllerFactory::mainViewController()->showPlayView(true);
    auto player = PlayingCenter::shared();
    // The queue is replaced only when another item is current. If the item is missing from
    // playRecords, the queue is still replaced but no index is chosen.
    if (player->currentItem() != item) {
      player->setItems(list.playRecords());
      const auto& queue = *list.playRecords();
      auto found = std::find(queue.begin(), queue.end(), item);
      // The iterator difference is the zero-based position; for example, the third record gives
      // index 2.
      if (found != queue.end()) player->playWithIndex(found - queue.begin(), false);
    }
    // Showing the panel may have changed the list: the row is looked up again.
    indexPath = list.indexPathForItem(item);
    if (!indexPath) return;
    list.tableView()->selectRowAtIndexPath(*indexPath, false, UITableViewScrollPosition::None);
    auto panel = ControllerFactory::playViewController();
    // Only one mode flag is set here; the other keeps its current value.
    if (split)
      panel->setIsSplit(true);
    else
      panel->setIsTrimming(true);
  }
  // Reached for both folders and recordings, using the default second argument.
  list.visableIndexPathIfNeed(*indexPath);
}
}  // namespace

// Trim and split share openPanelMode and differ only in the mode flag.
void ContentTableViewController::trim(const RecordItem::Ptr& item) { openPanelMode(*this, item, false); }

void ContentTableViewController::splitRecord(const RecordItem::Ptr& item) { openPanelMode(*this, item, true); }
