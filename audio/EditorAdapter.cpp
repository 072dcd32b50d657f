/*
 * Runs one prepared editor over a list of library items, one after another, and files each result
 * according to the job type. executeWithEditor stores the job on the main queue, and editorStart
 * raises the progress overlay and detaches a thread for the first item. editorThread starts the
 * editor, polls its progress every 100 ms and posts saveEditor back to the main queue. saveEditor
 * hands the item to a save routine, and afterFiling then clears the editor's files and either
 * starts the next item's thread or calls editorFinishThread, which sets the mark and hides the
 * overlay. hudWasHidden drops the job state when the overlay goes.
 */
#include "audio/EditorAdapter.h"

#include <cfloat>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "audio/EditorToText.h"
#include "library/Helper.h"
#include "library/LibraryFiles.h"
#include "library/RecordsManager.h"
#include "library/UIAppearance.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLocalizedString.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/PathComponents.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UnicodeText.h"
#include "platform/services/PHPhotoLibrary.h"
#include "platform/services/ScreenSaverHold.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace fs = std::filesystem;

namespace {
// Uses an absolute tolerance of DBL_EPSILON, so it matches a table value only when the stored
// double is that preset or within rounding of it; the speed case below uses its own wider bound.
bool same(double a, double b) { return std::fabs(a - b) < DBL_EPSILON; }

// Returns the extension without its dot: "a/Talk.m4a" gives "m4a", and a path with no extension
// gives "".
std::string extensionOf(const std::string& path) {
  std::string e = fs::path(path).extension().string();
  return e.empty() ? e : e.substr(1);
}
}  // namespace

// Created once on first call as a function-local static; the constructor is private, hence new
// rather than make_shared. Being owned by a shared_ptr is what lets shared_from_this work in the
// methods below.
std::shared_ptr<EditorAdapter> EditorAdapter::shared() {
  static std::shared_ptr<EditorAdapter> adapter(new EditorAdapter());
  return adapter;
}

// A title set explicitly wins. Otherwise the bundle's display name is used, and a lookup that
// comes back empty or returns the key itself counts as missing and gives the built-in name.
std::string EditorAdapter::albumTitle() const {
  if (!albumTitle_.empty()) return albumTitle_;
  std::string name = NSBundle::mainBundle().localizedStringForKey("CFBundleDisplayName");
  return name.empty() || name == "CFBundleDisplayName" ? std::string("Murmelio") : name;
}

std::string EditorAdapter::suffixForJob(EditorJobType type, const Editor& editor) {
  std::string text;
  switch (type) {
    case EditorJobTypeTrim: text = NSLocalizedString("Clipping"); break;
    case EditorJobTypeRingtone: text = NSLocalizedString("Ringtone"); break;
    case EditorJobTypeMerge: text = NSLocalizedString("Merged"); break;
    case EditorJobTypeMix: text = NSLocalizedString("Mixed"); break;
    case EditorJobTypeVoiceChanger: {
      // For the voice changer, the pitch shift picks the label, e.g. 1.25 gives "Female"; a pitch
      // not in the table leaves the suffix empty.
      const double v = editor.pitchShift();
      const std::pair<double, const char*> table[] = {{0.75, "Male"}, {1.25, "Female"}, {1.5, "Special"}};
      for (const auto& [value, key] : table)
        if (same(v, value)) {
          text = NSLocalizedString(key);
          break;
        }
      break;
    }
    case EditorJobTypeIncreaseVolume: {
      const double v = editor.volumeZoom();
      const std::pair<double, const char*> table[] = {{2, "×2"}, {3, "×3"}, {4, "×4"}, {5, "×5"}};
      for (const auto& [value, key] : table)
        if (same(v, value)) {
          // Two localized pieces are joined, e.g. a volume zoom of 3 gives "Volume" followed by
          // "×3", before lower-casing.
          text = NSLocalizedString("Volume") + NSLocalizedString(key);
          break;
        }
      break;
    }
    case EditorJobTypeAdjustSpeed: {
      // The label names the playback speed, 1/scale, as the speed chooser offers it.
      const double scale = editor.scale();
      // A zero or negative scale has no playback speed, so no suffix is given.
      if (scale <= 0) break;
      // Example: scale 0.5 gives speed 2 and the "×2" label; scale 2 gives 0.5.
      const double speed = 1.0 / scale;
      const std::pair<double, const char*> table[] = {
          {0.5, "×0.5"}, {0.75, "×0.75"}, {1.25, "×1.25"}, {1.5, "×1.5"}, {2, "×2"}};
      for (const auto& [value, key] : table)
        // Single-precision scales give 1/scale a few float steps away from the preset.
        if (std::fabs(speed - value) < 1e-4) {
          text = NSLocalizedString("Speed") + NSLocalizedString(key);
          break;
        }
      break;
    }
    // Album, Convert, Reminder, Split and Text get no suffix here; the empty text stays empty
    // after lower-casing.
    default: break;
  }
  return lowercaseString(text);
}

// The job is replaced on the main queue so it never changes under a main-thread step of a running
// job; each new job starts from the first item.
void EditorAdapter::executeWithEditor(std::shared_ptr<Editor> editor, EditorJobType type,
                                      std::vector<RecordItem::Ptr> items) {
  auto self = shared_from_this();
  dispatch_async_main([self, editor, type, items] {
    self->editor_ = editor;
    self->type_ = type;
    self->items_ = items;
    self->index_ = 0;
    self->editorStart();
  });
}

// The reminder is stored at once on the caller's thread, before the dispatch; the list overload
// never touches reminder_, which hudWasHidden clears.
void EditorAdapter::executeWithEditor(std::shared_ptr<Editor> editor, EditorJobType type, RecordItem::Ptr item,
                                      std::optional<Reminder> reminder) {
  reminder_ = std::move(reminder);
  executeWithEditor(std::move(editor), type, std::vector<RecordItem::Ptr>{std::move(item)});
}

void EditorAdapter::editorStart() {
  // An empty list or a missing editor does nothing: no overlay and no thread.
  if (items_.empty() || !editor_) return;
  // These flags gather over all items of a run, so they are reset only here, once per run.
  filingFailed_ = false;
  filingReason_.clear();
  cancelRequested_ = false;
  lastMark_ = EditorJobMark::None;
  // The screen stays on while the run lasts; the hold is shared with the Wi-Fi screen's.
  if (!holdsScreen_) ScreenSaverHold::acquire("An edit job is running");
  holdsScreen_ = true;
  // The idle timer stays off until hudWasHidden, which re-enables it only when no other hold
  // remains.
  UIApplication::sharedApplication().setIdleTimerDisabled(true);
  std::shared_ptr<UIView> host;
  if (auto window = UIWindow::keyWindow()) {
    auto root = window->rootViewController();
    // The overlay goes on the root view controller's view, or on the window itself when there is
    // no root controller.
    host = root ? root->view() : std::static_pointer_cast<UIView>(window);
  }
  if (host) {
    hud_ = ProgressHUD::showHUDAddedTo(host, true);
  } else {
    // No window (headless use): the overlay still tracks the job, shown nowhere.
    hud_ = std::make_shared<ProgressHUD>();
    hud_->showAnimated(false);
  }
  hud_->setRemoveFromSuperViewOnHide(true);
  hud_->setDelegate(weak_from_this());
  // Text jobs report no progress, so they get a spinner; every other type gets a progress ring.
  hud_->setMode(type_ == EditorJobTypeText ? ProgressHUDMode::Indeterminate : ProgressHUDMode::AnnularDeterminate);
  hud_->button()->setTitle(NSLocalizedString("Cancel"), UIControlStateNormal);
  hud_->button()->addTarget(shared_from_this(), &EditorAdapter::cancelEditor, UIControlEventTouchUpInside);
  auto self = shared_from_this();
  auto item = items_.front();
  // Only the first item's thread is started here; afterFiling starts each following one.
  NSThread::detachNewThreadWithBlock([self, item] { self->editorThread(item); });
}

void EditorAdapter::editorThread(RecordItem::Ptr item) {
  // Local copies keep the editor and overlay alive for this thread even if the main thread resets
  // the members.
  auto editor = editor_;
  auto hud = hud_;
  if (!editor || !hud) return;
  // Merge and Mix start with an empty URL instead of the item's path; every other job converts the
  // item's own file.
  editor->convertWithUrl(type_ == EditorJobTypeMerge || type_ == EditorJobTypeMix ? std::string() : item->fullPath());
  // A Cancel that came while this item was being started found the previous item's finished
  // editor; convertWithUrl has reset the editor's flags, so the cancel is passed on now.
  if (cancelRequested_) editor->cancel();
  while (!editor->finished()) {
    const float progress = editor->progress();
    // A progress update is posted only when it moved by at least FLT_EPSILON, so an idle editor
    // does not queue a block every 100 ms.
    if (std::fabs(hud->progress() - progress) >= FLT_EPSILON)
      dispatch_async_main([hud, progress] { hud->setProgress(progress); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto self = shared_from_this();
  // Filing runs on the main thread, as do the save routines and afterFiling.
  dispatch_async_main([self, item] { self->saveEditor(item); });
}

void EditorAdapter::saveEditor(RecordItem::Ptr item) {
  if (!editor_) return;
  // A cancelled or failed item is not filed, and the run ends there, so the remaining items are
  // skipped.
  if (editor_->cancelled() || editor_->error()) {
    // What a failed item wrote so far goes too: a job that failed for want of space would
    // otherwise keep the disk full until the next job.
    Editor::clearFiles();
    editorFinishThread();
    return;
  }
  switch (type_) {
    // The album save completes asynchronously, so its completion block calls afterFiling instead
    // of this method.
    case EditorJobTypeAlbum: saveAlbum(item); return;  // continues in afterFiling
    case EditorJobTypeReminder: saveReminder(item); break;
    case EditorJobTypeSplit: saveSplit(item); break;
    case EditorJobTypeText: saveText(item); break;
    case EditorJobTypeConvert: saveWithSuffix("", item); break;
    default:
      // The suffixed types are Trim, VoiceChanger, Ringtone, IncreaseVolume, AdjustSpeed, Merge
      // and Mix. A type beyond Mix other than Text is filed nowhere but still reaches afterFiling.
      if (type_ <= EditorJobTypeMix) saveWithSuffix(suffixForJob(type_, *editor_), item);
      break;
  }
  afterFiling();
}

void EditorAdapter::afterFiling() {
  // Clearing first means each item's output is gone before the next item starts.
  Editor::clearFiles();
  // A filing failure does not stop the run; only a cancel, an editor error or the last item does.
  // For example, with three items, index 2 gives 2 + 1 >= 3, and the run ends.
  if (!editor_ || cancelRequested_ || editor_->cancelled() || editor_->error() || index_ + 1 >= items_.size()) {
    editorFinishThread();
    return;
  }
  ++index_;
  auto self = shared_from_this();
  auto next = items_[index_];
  NSThread::detachNewThreadWithBlock([self, next] { self->editorThread(next); });
}

// The flag is read only in editorFinishThread, where it turns the mark to error.
void EditorAdapter::moveFailed(const std::string& error) {
  NSLog("%@", error);
  filingFailed_ = true;
}

void EditorAdapter::saveWithSuffix(const std::string& suffix, const RecordItem::Ptr& item) {
  const fs::path source(item->fullPath());
  const std::string base = fs::path(item->filename()).stem().string();
  // The name is the item's stem, plus " (suffix)" when there is one, plus the output's extension,
  // trimmed by fitName. For example, "Talk.m4a" with "clipping" gives "Talk (clipping).m4a", or a
  // unique variant of it from uniquePath.
  const std::string name =
      LibraryFiles::fitName(base, (suffix.empty() ? "" : " (" + suffix + ")") + "." + extensionOf(editor_->outputURL()));
  const std::string target = Helper::shared().uniquePath((source.parent_path() / name).string());
  std::string error;
  if (!NSFileManager::defaultManager().moveItemAtPath(editor_->outputURL(), target, &error)) {
    moveFailed(error);
    return;
  }
  // The entry takes the file name uniquePath actually chose, under the source item's parent.
  newItem(fs::path(target).filename().string(), item->parent());
}

void EditorAdapter::saveSplit(const RecordItem::Ptr& item) {
  const fs::path source(item->fullPath());
  const std::string base = fs::path(item->filename()).stem().string();
  // The split output is moved as a whole under the item's stem with no extension, e.g. "Talk.m4a"
  // gives "Talk" in the same folder.
  const std::string target = Helper::shared().uniquePath((source.parent_path() / base).string());
  std::string error;
  if (!NSFileManager::defaultManager().moveItemAtPath(editor_->outputURL(), target, &error)) {
    moveFailed(error);
    return;
  }
  newItem(fs::path(target).filename().string(), item->parent());
}

void EditorAdapter::saveReminder(const RecordItem::Ptr&) {
  auto root = RecordsManager::shared().remindersRoot();
  if (!root || !reminder_) {
    moveFailed("No reminders folder or reminder for the reminder sound");
    return;
  }
  // The reminder's name is typed by the user: it becomes one file name or nothing, short enough
  // that its side file ("NAME.plist", the longer of the two) fits too.
  std::string stem = Helper::shared().validFileName(reminder_->name());
  if (stem.empty()) stem = "Reminder";
  const std::string sideExtension = ".plist";
  // fitName shortens the stem so that stem plus ".plist" fits, and the resize cuts ".plist" back
  // off, leaving only the stem.
  stem = LibraryFiles::fitName(stem, sideExtension);
  stem.resize(stem.size() - sideExtension.size());
  const std::string ext = "." + extensionOf(editor_->outputURL());
  std::string target;
  for (int attempt = 0; attempt < 100 && target.empty(); ++attempt) {
    // The free name of the side file decides the sound's name, so both share one stem. The sound
    // name is taken only if no entry by that name exists.
    const std::string side = Helper::shared().uniquePath(root->fullPath() + "/" + stem + sideExtension);
    const std::string sound = PathComponents::deletingPathExtension(side) + ext;
    if (!LibraryFiles::entryExists(sound)) target = sound;
  }
  if (target.empty()) {
    moveFailed("No free name for the reminder sound " + stem);
    return;
  }
  std::string error;
  if (!NSFileManager::defaultManager().moveItemAtPath(editor_->outputURL(), target, &error)) {
    moveFailed(error);
    return;
  }
  // The sound is entered into the reminders folder, not beside the source item.
  auto added = root->insertChild(fs::path(target).filename().string());
  if (!added) {
    moveFailed("Cannot enter " + target + " into the reminders");
    return;
  }
  // The reminder is worth nothing if its notification cannot show and sound.
  UIApplication::shared().registerUserNotificationSettings(UIUserNotificationSettings::settingsForTypes(
      UIUserNotificationTypeAlert | UIUserNotificationTypeBadge | UIUserNotificationTypeSound));
  if (!added->setReminder(*reminder_, &error)) {
    // A sound without its side file would be listed among the scheduled reminders and never
    // ring: it goes again, so nothing is shown of the reminder that was not saved.
    if (!added->remove()) NSLog("Could not remove the reminder sound %@ of the unsaved reminder", target);
    moveFailed(error);
    // A reason makes the error mark show text and stay four seconds instead of one.
    filingReason_ = NSLocalizedStringWithFormat("ReminderNotSaved", error);
  }
}

void EditorAdapter::saveText(const RecordItem::Ptr& item) {
  // Text results go to the sharing folder and are not entered into the library; they are named
  // after the item's stem with the editor's target format as extension.
  const std::string name = LibraryFiles::fitName(fs::path(item->filename()).stem().string(), "." + editor_->toFormat());
  const std::string target = EditorToText::sharingPath() + "/" + name;
  auto& fm = NSFileManager::defaultManager();
  std::string error;
  // An older file of the same name is removed first so the move can take its place; a failed
  // removal is only logged.
  if (fm.fileExistsAtPath(target) && !fm.removeItemAtPath(target, &error)) NSLog("%@", error);
  if (!fm.moveItemAtPath(editor_->outputURL(), target, &error)) moveFailed(error);
}

void EditorAdapter::saveAlbum(const RecordItem::Ptr& item) {
  auto self = shared_from_this();
  auto editor = editor_;
  // The editor's output is always "Audio.mp4"; the album's copy is named after its recording.
  const std::string name = item ? fs::path(item->filename()).stem().string() : std::string();
  PHPhotoLibrary::sharedPhotoLibrary().saveVideo(
      editor->outputURL(), albumTitle(), name, [self, editor](bool success, const std::string& error) {
        dispatch_async_main([self, editor, success, error] {
          if (!success) {
            NSLog("%@", error);
            self->filingFailed_ = true;
          }
          // The comparison with the captured editor means a completion that arrives after the run
          // ended, or after another run began, does not advance it. A failed save still goes on
          // with the next item.
          if (self->editor_ == editor) self->afterFiling();
        });
      });
}

void EditorAdapter::newItem(const std::string& name, const RecordItem::Ptr& parent) {
  // With no parent, nothing is entered and no failure is recorded.
  if (!parent) return;
  if (parent->inCloud())
    RecordsManager::shared().startIgnoreCloudFileChange(parent->fullPath() + "/" + name, true);
  size_t index = 0;
  auto added = parent->insertChild(name, &index);
  if (!added) {
    moveFailed("Cannot enter " + name + " into the library");
    return;
  }
  // For a folder result, such as split parts, each file directly inside is marked unread.
  if (added->isFolder())
    for (const auto& child : added->children())
      if (child && !child->isFolder()) child->setIsRead(false);
  // The handler gets the index that insertChild reported for the new entry.
  if (itemInserted_) itemInserted_(added, index);
}

void EditorAdapter::editorFinishThread() {
  auto hud = hud_;
  auto editor = editor_;
  if (!hud) return;
  hud->button()->setEnabled(false);
  hud->button()->setAlpha(0.5);
  // An editor error outranks a cancel, so a run that failed and was then cancelled still shows the
  // error mark.
  const bool cancelled = (cancelRequested_ || (editor && editor->cancelled())) && !(editor && editor->error());
  const bool failed = (editor && editor->error()) || filingFailed_;
  // The mapping is: any failure gives Error, a clean cancel gives None, and anything else gives
  // Success.
  lastMark_ = failed ? EditorJobMark::Error : cancelled ? EditorJobMark::None : EditorJobMark::Success;
  if (failed) {
    hud->setCustomView(UIAppearance::shared().errorView());
    hud->setMode(ProgressHUDMode::CustomView);
    if (!filingReason_.empty()) hud->detailsLabel()->setText(filingReason_);
  } else if (!cancelled) {
    hud->setCustomView(UIAppearance::shared().successView());
    hud->setMode(ProgressHUDMode::CustomView);
  }
  // A job's mark says it is over: the panel no longer offers the Cancel it can no longer do.
  if (failed || !cancelled) hud->button()->setTitle("", UIControlStateNormal);
  // The mark stays for one second on the main run loop's clock (with a reason, long enough to read
  // it); a cancel closes at once.
  hud->hideAnimated(true, cancelled && !failed ? 0.0 : filingReason_.empty() ? 1.0 : 4.0);
}

void EditorAdapter::cancelEditor() {
  if (!editor_) return;
  // Set before the editor is looked at: the job thread checks it after resetting the editor.
  cancelRequested_ = true;
  if (!editor_->finished()) editor_->cancel();
}

void EditorAdapter::hudWasHidden(ProgressHUD&) {
  reminder_.reset();
  editor_.reset();
  items_.clear();
  hud_.reset();
  if (holdsScreen_) ScreenSaverHold::release();
  holdsScreen_ = false;
  // The idle timer is re-enabled only if no other holder, such as the Wi-Fi screen, still holds
  // the screen.
  UIApplication::sharedApplication().setIdleTimerDisabled(ScreenSaverHold::holders() > 0);
}
