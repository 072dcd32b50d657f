#pragma once
// The one library store: owns the four roots (device documents, cloud "Documents", reminders
// "Sounds", "Trash") as RecordItem trees, fixes key names, separators and supported extensions,
// runs the launch load, keeps the unread set in "read.plist", finds nodes by key, builds the
// timeline, the calendar counts and the trash list, and applies the cloud folder's change reports.
//
// Threads: every member may be called from any thread and takes the library lock, except
// loadRecords, which must not be called with the lock held (it may wait for the main thread).
// The cloud watcher's reports are applied on the main thread.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library/RecordItem.h"
#include "platform/foundation/NSDateComponents.h"

class CloudMetadataQuery;
struct CloudChangeReport;

// Posted on the main thread after each applied cloud report. Its object is a
// RecordsManager::ItemsUpdate: [touched nodes, removed nodes].
inline constexpr const char* ItemsDidUpdateNotification = "ItemsDidUpdateNotification";

class RecordsManager {
 public:
  // Exactly two lists: every node along each added or changed path (root first), then the
  // removed nodes (already detached).
  using ItemsUpdate = std::vector<std::vector<RecordItem::Ptr>>;
  // month key (year and month components) -> day key (year, month and day) -> number of recordings.
  using RecordsDictionary = std::map<NSDateComponents, std::map<NSDateComponents, NSInteger>>;

  static RecordsManager& shared();

  // --- Roots and names ---
  RecordItem::Ptr localRoot();
  // Null while no cloud container is configured; once made, the node is kept.
  RecordItem::Ptr cloudRoot();
  RecordItem::Ptr remindersRoot();
  RecordItem::Ptr trashRoot();
  std::string localName() const;
  static std::string cloudName() { return "iCloud Drive"; }
  static std::string remindersName() { return "Reminders"; }
  static std::string trashName() { return "Trash"; }
  static std::string componentsSeparator() { return "/"; }
  static std::string displayComponentsSeparator() { return " - "; }
  std::string documentRoot() const;
  std::string libraryRoot() const;
  static const std::vector<std::string>& supportedFileTypes();
  // Whether the lower-cased extension of `name` is supported.
  static bool isSupportedFile(const std::string& name);

  // --- Launch load ---
  // Loads the device, cloud and reminders trees, repairing the device tree's unfinished takes as it
  // lists them; returns when they are loaded. With a cloud container the load runs on the main
  // thread once the watcher has gathered, and this call waits for it (on a condition variable);
  // called on the main thread it does all of it inline.
  void loadRecords();
  void realLoadRecords();
  // Repairs, in place, the takes of the device library that a killed recorder left unfinished
  // (never the cloud folder's files, never a file being recorded into), walking the documents
  // folder on the caller's thread. The launch load makes the same check while it lists the device
  // tree, before any node of it is made (TakeRepairPass).
  void repairUnfinishedTakes();
  bool queryDidEnd() const { return queryDidEnd_.load(); }

  // --- Unread set ---
  std::string readFilePath() const;
  // A copy of the unread set (keys of unread recordings).
  std::map<std::string, bool> readDict();
  bool isUnread(const std::string& key);
  void setRead(bool read, const std::string& key, bool needSave);
  // Drops keys whose files are gone; saves only when something was dropped. Runs on the caller's
  // thread (the launch load starts it on a thread of its own).
  void checkDeletedKeys();

  // --- Reminders ---
  // Deletes every side file ("*.plist", any case) of the reminders folder that has no ".aif" sound
  // of the same name beside it; listing and deletion errors are logged. Runs on the caller's
  // thread (the launch load starts it on a thread of its own).
  void checkInvalidProperties();

  // --- Lookups and lists ---
  RecordItem::Ptr itemWithKey(const std::string& key);
  std::vector<RecordItem::Ptr> generateTimelineRecords();
  void generateTimeline(const std::vector<RecordItem::Ptr>& nodes, std::vector<RecordItem::Ptr>& out);
  RecordsDictionary generateRecordsDictionary();
  std::vector<RecordItem::Ptr> generateTrash();
  // Deletes the trash folder with everything in it; the nodes in memory are not touched.
  void emptyTrash();

  // --- Cloud changes ---
  // Starts the watcher on the cloud folder (main thread); false when there is no container or it
  // cannot be watched.
  bool startQuery();
  void stopQuery();
  // Applies one gathered report (main thread) and posts ItemsDidUpdateNotification.
  void queryDidUpdate(const CloudChangeReport& report);
  // Library keys of reported absolute paths that are not marked as the app's own change.
  std::vector<std::string> keysWithMetadataItems(const std::vector<std::string>& paths, bool isRemove);
  void startIgnoreCloudFileChange(const std::string& path, bool autoStop);
  void stopIgnoreCloudFileChange(const std::string& path);

  // --- Tests ---
  // Forgets the roots, the unread set, the marks and stops the watcher, so that the next use reads
  // the environment (MURMELIO_HOME, MURMELIO_CLOUD_DIR) again.
  void resetForTesting();

 private:
  RecordsManager() = default;
  std::map<std::string, bool>& readDictLocked();
  void saveReadDictLocked();
  std::optional<std::string> relativeCloudPath(const std::string& path);
  void queryDidFinishGathering();
  void checkInvalidPropertiesInFolder(const std::string& folder);
  // A node of the reminders tree whose side file was deleted reads its facts again.
  void forgetSideFile(const std::string& sideFile);

  std::atomic<bool> queryDidEnd_{false};
  std::optional<std::map<std::string, bool>> innerReadDict_;
  RecordItem::Ptr innerLocalRoot_;
  RecordItem::Ptr innerCloudRoot_;
  RecordItem::Ptr innerRemindersRoot_;
  RecordItem::Ptr innerTrashRoot_;
  std::map<std::string, bool> ignoreCloudItemPaths_;
  std::shared_ptr<CloudMetadataQuery> query_;
  uint64_t generation_ = 0;  // bumped by resetForTesting; stale launch threads stop
  std::mutex loadMutex_;
  std::condition_variable loadDone_;
};
