#pragma once
// One node of a library tree: a file or folder below one of the roots that RecordsManager owns, or
// a stand-alone item for a file picked from outside the library (made with an absolute path).
//
// A node owns its children; a child refers to its parent weakly; roots are owned by RecordsManager.
// Children are listed from disk on first use and then kept in display order (folders and pending
// reminders first, then files, each group newest first). File facts (folder test, date, size, file
// duration) are read once and kept until setNeedReload; a folder's listing fills its children's
// facts from one stat per entry, taken relative to the folder's open descriptor.
//
// Threads: every member takes the library lock (LibraryMutex.h), so the loading thread, the main
// thread and server threads may use the trees at once. `children()` returns a snapshot.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/MarkerItem.h"
#include "platform/foundation/FoundationTypes.h"
#include "platform/foundation/NSDate.h"
#include "platform/services/CSSearchableItem.h"

class Reminder;

class RecordItem : public std::enable_shared_from_this<RecordItem> {
 public:
  using Ptr = std::shared_ptr<RecordItem>;
  // The out index of insertChild/newFolder when the node is not among the children.
  static constexpr size_t kNotFound = static_cast<size_t>(-1);

  // --- Creation and names ---
  // `path` is one name for a tree node, an absolute path for a root or a stand-alone item.
  static Ptr initWithPath(const std::string& path);
  // A node of its own for a file picked from outside the library, named by the file's stem; it is
  // not part of the tree.
  static Ptr initWithPickedPath(const std::string& path);
  void setCustomPath(const std::string& keyName);
  void setCustomDisplayName(const std::string& displayName);
  std::string fullPath() const;
  std::string filename() const;
  // The key name of a root, else the node's own name.
  std::string path() const;
  std::string displayFilename();
  std::string format() const;
  std::string displayFormat() const;
  std::string key() const;
  std::string encodedKey();
  std::string displayKey() const;
  // The node opened beneath its root (LibraryFiles::openBeneath) with `flags`: links are followed
  // only while they stay inside the root, so the descriptor is of a file or folder in it, whatever
  // is swapped meanwhile. -1 when it leads out of the root or cannot be opened. What is served to
  // other machines is read through this descriptor.
  int openInRoot(int flags) const;

  // --- Tree ---
  Ptr parent() const;
  void setParent(const Ptr& parent);
  std::vector<Ptr> children();
  bool childrenIsLoad() const;
  void loadChildren();
  void sortChildren();
  void addChild(const Ptr& child);
  void removeChild(const Ptr& child);
  size_t recordStartIndex();
  Ptr childWithFilename(const std::string& filename);
  Ptr childWithReminderKey(const std::string& reminderKey);
  int64_t count();

  // --- Cached facts and display texts ---
  void setNeedReload();
  bool isFolder();
  // Modification date; for a node of the trash tree, that of the folder holding it. nullopt when
  // it cannot be read (logged).
  std::optional<NSDate> date();
  uint64_t size();
  double duration() const;
  void setDuration(double seconds);
  bool hasDuration() const;
  double assetDuration();
  // The duration without touching the file: the set duration, else the file's once read; nullopt
  // until then (DurationReader reads it off the main thread).
  std::optional<double> knownDuration() const;
  std::string displaySize();
  std::string displayDuration();
  // displayDuration's text when the duration is known; nullopt otherwise (no file is read).
  std::optional<std::string> knownDisplayDuration() const;
  std::string displayIntro();
  std::string fullDisplayIntro();

  // --- Read state and flags ---
  bool isRead() const;
  void setIsRead(bool read);
  void setIsReadNotSave(bool read);
  // Marks `item` read (saved) and, for a folder, every node below it first.
  void readWithItem(const Ptr& item);
  bool inCloud() const;
  void setInCloud(bool value);
  bool inTrash() const;
  void setInTrash(bool value);

  // --- Reminders (RecordItemReminders.cpp) ---
  // A reminder's side file is a dictionary {"Key": text, "Time": date, "Repeats": -1 (one-off) or
  // the repeat mode 0...3}. A side file that lacks one of them, holds another type or an unknown
  // mode is damaged: its time and repeats are ignored (with a log line), so it neither schedules nor
  // repeats; its "Key" is still honoured for cancelling and rewriting.
  //
  // The notification members (setReminder, restoreReminder, cancelReminder) talk to the
  // notification scheduler on the main thread; called on another thread they post that part to
  // the main queue.
  void setIsReminder(bool value);
  // True when the reminder side file beside the file exists or the node lies in the reminders tree.
  bool isReminder() const;
  // The side file: the file's path with its extension replaced by "plist".
  std::string reminderPropertiesPath() const;
  // "Time" of the side file, read while the node is a reminder; once found it is kept, with its
  // "Repeats", until setNeedReload or a saved setReminder. nullopt without a valid side file.
  std::optional<NSDate> reminderTime();
  // "Key" of the side file, read on every call; nullopt when missing, empty or not a string.
  std::optional<std::string> reminderKey();
  // The reminder of reminderTime repeats (mode 0...3).
  bool reminderRepeats();
  // "Repeats" kept with reminderTime; -1 without a time.
  NSInteger reminderRepeatsMode();
  // A one-off reminder file whose time has passed; asking marks it read (saved).
  bool reminderCompleted();
  // The detail line: the short date with the repeat text, or the "RemindMeAtFormat" text.
  std::string displayReminerTime();
  // The notification text: name, duration and detail line on three lines.
  std::string reminderBody();
  // Writes the side file (atomically; "Key" kept, else a new UUID) and schedules the notification.
  // Ignored unless the node is a reminder. False when the side file could not be written, with the
  // reason in `error` (logged): the earlier reminder, if any, then stays scheduled and its time
  // shown; without one nothing is scheduled and no time shown.
  bool setReminder(const Reminder& reminder, std::string* error = nullptr);
  // Cancels the notifications of the reminder's key, then schedules one from the side file when
  // the reminder repeats or its time lies ahead.
  void restoreReminder();
  // Cancels every scheduled notification carrying the reminder's key.
  void cancelReminder();

  // --- File operations ---
  // New name for the file or folder (a file keeps its extension). True when nothing had to change.
  bool rename(const std::string& name);
  // Moves into `folder` under a unique name; the node goes to the front of the folder's children.
  bool moveTo(const Ptr& folder);
  // Makes a sub-folder; null for an empty, refused or taken name, or when it cannot be created.
  Ptr newFolder(const std::string& name, size_t* index = nullptr);
  // Registers a file or folder the caller has already written into this folder and marks it unread.
  Ptr insertChild(const std::string& name, size_t* index = nullptr);
  // Deletes the file or folder; on success the node (and an emptied trash wrapper) is detached.
  // A failed deletion keeps the node and returns false.
  bool remove();

  // --- Trash ---
  bool moveToTrash();
  // The "Path" stored in the Properties.plist of the folder holding the node, split at "/"; nullopt
  // when there is none, it cannot be read, or a component is "", "." or "..".
  std::optional<std::vector<std::string>> trashKeyPaths();
  std::optional<std::vector<std::string>> backTrashKeyPaths();
  bool putBack();

  // --- Cloud ---
  // Every file of the cloud folder counts as uploaded: the user's own sync client moves it.
  bool isUploaded() const;

  // --- Markers (RecordItemMarkers.cpp) ---
  // Whether the item's format carries a comment tag, where markers live.
  bool supportMarkers() const;
  // The markers read afresh from the file, ascending by time; none without a comment.
  std::vector<MarkerItem> markers() const;
  // Sorts `markers` in place (the caller sees the new order) and writes them into the file's
  // comment, keeping a foreign note of the file's own after them. False (logged) when no tag
  // reader is installed or the file could not be written.
  bool setMarkers(std::vector<MarkerItem>& markers) const;

  // --- Search entries (RecordItemSearch.cpp) ---
  // One entry per file of the device, cloud and reminders trees, identified by its key; folders
  // and the trash tree have none. Every call returns at once; the index works on its own thread.
  void indexSearchable();
  // Writes (or replaces) the entry of `item` when it is a file outside the trash.
  void indexSearchWithItem(const Ptr& item);
  // Deletes the entry of the file, or of every file below the folder.
  void deleteSearchWithItem(const Ptr& item);
  // Writes the entry of the file again, or of every file below the folder.
  void updateSearchWithItem(const Ptr& item);
  // The launch's entries: while `load` runs on this thread, listed folders write no entries; then
  // the entries of the files it returns replace the whole index as one job, which skips every
  // entry whose file, side file, locale and version are unchanged since it was written.
  static void indexLaunch(const std::function<std::vector<Ptr>()>& load);

  explicit RecordItem(std::string name) : innerName_(std::move(name)) {}

 private:
  std::string fullPathLocked() const;
  std::string keyLocked() const;
  std::string rootPathLocked() const;
  // The topmost ancestor (this node when it has no parent); `keep` holds each parent on the way.
  const RecordItem* topLocked(std::vector<Ptr>& keep) const;
  // The parts of this node and its ancestors (root last, `part` answering nothing skips a node),
  // joined root first with `separator`.
  std::string joinedUpwards(const std::function<std::optional<std::string>(const RecordItem&, bool isRoot)>& part,
                            const std::string& separator) const;
  bool isFolderLocked();
  bool isReminderLocked() const;
  std::optional<NSDate> reminderTimeLocked();
  void loadChildrenLocked();
  // Whether the real path of the link's target lies inside the real path of this node's root: a
  // link that leads out of its root (to system files, another library, another machine's folder
  // in the cloud) is never listed, so it is never served, read or written through.
  bool linkStaysInRoot(const std::string& link) const;
  // Whether the folder a link in this folder points to is this folder or one above it: following
  // it would list the same files again without end.
  bool linksBackUp(const std::string& link) const;
  void sortChildrenLocked();
  void attachLocked(const Ptr& child, bool sort);
  void detachFromParentLocked();
  // Removes an emptied trash wrapper (the former parent of a node that left the trash).
  static void removeWrapperIfTrashed(const Ptr& formerParent);
  // What one stat of an entry tells; the listing of the folder fills it for each child, others
  // stat on first use. Dropped by setNeedReload.
  // Every node of a launch holds one of each, so they are packed.
  struct FileFacts {
    uint64_t size = 0;
    int64_t mtimeSeconds = 0;
    int32_t mtimeNanoseconds = 0;
    int16_t error = 0;  // errno of a failed stat (all below 4096), 0 when it succeeded
    bool folder = false;
  };
  // Whether the reminder side file exists and when it was written; taken from the folder's
  // listing, else from one stat on first use. Operations that write, move or delete the side file
  // or give the node another path drop it.
  struct SideFileFacts {
    int64_t mtimeSeconds = 0;
    int32_t mtimeNanoseconds = 0;
    bool exists = false;
  };
  // A name that only roots and picked files have: one pointer in every other node.
  class RareName {
   public:
    explicit operator bool() const { return text_ != nullptr; }
    const std::string& operator*() const { return *text_; }
    RareName& operator=(const std::string& text) {
      text_ = std::make_unique<std::string>(text);
      return *this;
    }
    bool operator==(const std::string& other) const { return text_ && *text_ == other; }

   private:
    std::unique_ptr<std::string> text_;
  };
  static FileFacts factsFrom(const struct stat& st);
  const FileFacts& factsLocked();
  const SideFileFacts& sideFileLocked() const;
  // What the search entry is made from: file and side-file facts, and `environment` (locale, time
  // zone and version, the same for every entry).
  std::string searchChangeKeyLocked(const std::string& environment);
  // The search entry of a file outside the trash; nullopt for folders and trashed nodes.
  std::optional<CSSearchableItem> searchableItemLocked(const std::string& environment);
  std::optional<NSDate> readDate();
  double sortKey();
  bool isWrapper() const;

  bool inCloud_ = false;
  bool isReminder_ = false;
  bool inTrash_ = false;
  bool innerFolderChecked_ = false;
  bool innderIsFolder_ = false;
  bool innerDateChecked_ = false;
  bool innerSizeChecked_ = false;
  bool innderAssetDurationChecked_ = false;
  bool innerHasNotSaveRead_ = false;
  bool innerNotSaveRead_ = false;
  bool innerReminderTimeChecked_ = false;
  int8_t innerReminderRepeats_ = -1;  // "Repeats" of innerReminderTime_'s side file
  std::weak_ptr<RecordItem> parent_;  // the folder holding the node owns it
  double duration_ = -1.0;
  RareName innerCustomName_;
  std::string innerName_;
  RareName innerDisplayName_;
  std::unique_ptr<std::vector<Ptr>> innerChildren_;  // null until listed (one pointer in every file's node)
  std::optional<NSDate> innerDate_;
  std::optional<NSDate> innerReminderTime_;
  uint64_t innerSize_ = 0;
  double innerAssetDuration_ = 0;
  std::optional<FileFacts> innerFacts_;
  mutable std::optional<SideFileFacts> innerSideFile_;
};
