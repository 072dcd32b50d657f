#pragma once
// Watches the cloud folder with inotify and reports what another process (the user's sync client)
// added, changed or removed below it — the library's stand-in for a metadata query.
//
// Semantics: startQuery scans the folder (the gathered results), then queues `didFinishGathering`
// on the main queue. Later file-system events are gathered until the folder has been quiet for a
// short while; each entry touched in that time is then classified by comparing what exists now with
// what was known: new → added, known and still there → changed, known and gone → removed. So a file
// removed and written again within one gathering is reported as changed, never as removed. Reports
// go to `didUpdate` on the main queue; while updates are disabled they are held and merged.
//
// A started query stops by itself at UIApplicationWillTerminateNotification.
//
// Threads: startQuery, stopQuery, disableUpdates and enableUpdates are called on the main thread;
// the watcher runs on a thread of its own and reaches the caller only through the main queue.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"

// Absolute paths, each list sorted so that a folder comes before what it holds.
struct CloudChangeReport {
  std::vector<std::string> added;
  std::vector<std::string> changed;
  std::vector<std::string> removed;
  bool empty() const { return added.empty() && changed.empty() && removed.empty(); }
};

class CloudMetadataQuery : public std::enable_shared_from_this<CloudMetadataQuery> {
 public:
  using GatherBlock = std::function<void()>;
  using UpdateBlock = std::function<void(const CloudChangeReport&)>;

  static std::shared_ptr<CloudMetadataQuery> create(std::string folder);
  ~CloudMetadataQuery();
  CloudMetadataQuery(const CloudMetadataQuery&) = delete;
  CloudMetadataQuery& operator=(const CloudMetadataQuery&) = delete;

  // False (logged) when the folder cannot be watched; nothing is queued then.
  bool startQuery(GatherBlock didFinishGathering, UpdateBlock didUpdate);
  void stopQuery();
  void disableUpdates();
  void enableUpdates();
  bool isStarted() const { return started_.load(); }
  // Every path known below the folder (files and folders), sorted.
  std::vector<std::string> results() const;

  explicit CloudMetadataQuery(std::string folder) : folder_(std::move(folder)) {}

 private:
  void run();
  void readEvents();
  void flush();
  // Watches `dir` and every folder below it; with `touch`, marks every entry found as touched.
  void watchTree(const std::string& dir, bool touch);
  void wake();

  std::string folder_;
  int inotifyFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> updatesEnabled_{true};
  std::shared_ptr<NSNotificationCenter::Token> terminateObserver_;
  GatherBlock didFinishGathering_;
  UpdateBlock didUpdate_;

  // Watcher thread state, guarded by mutex_ (results() reads `known_` from the main thread).
  mutable std::mutex mutex_;
  std::map<int, std::string> watches_;  // watch descriptor -> folder
  std::set<std::string> known_;
  std::set<std::string> touched_;
  bool rescan_ = false;
};
