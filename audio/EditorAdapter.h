#pragma once
// The edit-job runner: runs one prepared editor over the chosen library items in turn, each on a
// thread of its own, under a modal progress overlay with a Cancel button on the key window's root
// view, and files each result by job type: beside its source item under a suffixed unique name,
// as a folder of parts, as a reminder sound in the reminders folder, or as a video in the app's
// photo album. The overlay ends with a success or error mark for one second.
//
// A result that cannot be moved is logged, nothing is entered for it, the run goes on with the
// next item and ends with the error mark. The album save runs off the main thread; the next item
// (and the removal of the editor's files) waits for its completion, handed back through the main
// queue, so the video is never removed before it is saved and the main thread never sleeps.
//
// The library home learns of new items through `setItemInsertedHandler` (the shell connects it to
// the home list). Threads: everything on the main thread except the job threads, which only start
// the editor, poll it every 0.1 s and post back to the main queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/Editor.h"
#include "library/RecordItem.h"
#include "library/Reminder.h"
#include "platform/uikit/ProgressHUD.h"

enum EditorJobType : uint64_t {
  EditorJobTypeAlbum = 0,
  EditorJobTypeConvert = 1,
  EditorJobTypeReminder = 2,
  EditorJobTypeTrim = 3,
  EditorJobTypeSplit = 4,
  EditorJobTypeVoiceChanger = 5,
  EditorJobTypeRingtone = 6,
  EditorJobTypeIncreaseVolume = 7,
  EditorJobTypeAdjustSpeed = 8,
  EditorJobTypeMerge = 9,
  EditorJobTypeMix = 10,
  EditorJobTypeText = 11,
};

// The mark the overlay showed when the last job ended.
enum class EditorJobMark { None, Success, Error };

class EditorAdapter : public ProgressHUDDelegate, public std::enable_shared_from_this<EditorAdapter> {
 public:
  static std::shared_ptr<EditorAdapter> shared();

  void executeWithEditor(std::shared_ptr<Editor> editor, EditorJobType type, std::vector<RecordItem::Ptr> items);
  void executeWithEditor(std::shared_ptr<Editor> editor, EditorJobType type, RecordItem::Ptr item,
                         std::optional<Reminder> reminder);
  // Cancels the run: the running item's editor, or, between two items (filing, the album save, the
  // next item's start), the next item before it begins.
  void cancelEditor();

  // The suffix a result of `type` gets beside its item (lower-cased), empty for none.
  static std::string suffixForJob(EditorJobType type, const Editor& editor);

  const std::shared_ptr<Editor>& editor() const { return editor_; }
  EditorJobType type() const { return type_; }
  const std::vector<RecordItem::Ptr>& items() const { return items_; }
  uint64_t index() const { return index_; }
  const std::shared_ptr<ProgressHUD>& hud() const { return hud_; }
  bool isRunning() const { return hud_ != nullptr; }
  EditorJobMark lastMark() const { return lastMark_; }

  // Called on the main thread with each item entered beside its source, and its index.
  void setItemInsertedHandler(std::function<void(const RecordItem::Ptr&, size_t)> handler) {
    itemInserted_ = std::move(handler);
  }
  // The album the videos go to (the app's display name unless set).
  void setAlbumTitle(std::string title) { albumTitle_ = std::move(title); }
  std::string albumTitle() const;

  void hudWasHidden(ProgressHUD& hud) override;

 private:
  EditorAdapter() = default;
  void editorStart();
  void editorThread(RecordItem::Ptr item);
  void saveEditor(RecordItem::Ptr item);
  void afterFiling();
  void editorFinishThread();
  void saveWithSuffix(const std::string& suffix, const RecordItem::Ptr& item);
  void saveSplit(const RecordItem::Ptr& item);
  void saveReminder(const RecordItem::Ptr& item);
  void saveAlbum(const RecordItem::Ptr& item);
  void saveText(const RecordItem::Ptr& item);
  void newItem(const std::string& name, const RecordItem::Ptr& parent);
  void moveFailed(const std::string& error);

  std::shared_ptr<Editor> editor_;
  EditorJobType type_ = EditorJobTypeConvert;
  std::vector<RecordItem::Ptr> items_;
  std::optional<Reminder> reminder_;
  uint64_t index_ = 0;
  std::shared_ptr<ProgressHUD> hud_;
  bool filingFailed_ = false;
  std::string filingReason_;  // shown under the error mark when the user must know why
  bool holdsScreen_ = false;  // this run holds the screensaver away (ScreenSaverHold)
  // Set by Cancel for the whole run: the editor's own flag is reset when the next item starts.
  std::atomic<bool> cancelRequested_{false};
  EditorJobMark lastMark_ = EditorJobMark::None;
  std::string albumTitle_;
  std::function<void(const RecordItem::Ptr&, size_t)> itemInserted_;
};
