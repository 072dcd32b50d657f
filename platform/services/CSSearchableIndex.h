#pragma once
// The on-device search index: one SQLite database with an FTS5 table in the library folder.
//
// Threads: every operation is queued to the index's own serial worker thread and returns at once;
// completions run on that worker (callers hop to the main queue themselves). Operations run in the
// order they were queued, so a search sees every write queued before it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/CSSearchableItem.h"
#include "platform/services/SQLiteDatabase.h"

class CSSearchableIndex {
 public:
  // Called with an error text, or nothing on success.
  using Completion = std::function<void(const std::optional<std::string>& error)>;

  // The default index lives in the current data home (followed when MURMELIO_HOME changes).
  static CSSearchableIndex& defaultSearchableIndex();
  static bool isIndexingAvailable() { return true; }

  // An index over the given database file (tests, tools).
  explicit CSSearchableIndex(std::string databasePath);
  ~CSSearchableIndex();
  CSSearchableIndex(const CSSearchableIndex&) = delete;
  CSSearchableIndex& operator=(const CSSearchableIndex&) = delete;

  // Fills attributes that are costly to compute (a duration read from the file) on the worker,
  // just before the item is written, so the caller does not wait for them.
  using AttributeFiller = std::function<void(CSSearchableItem& item)>;

  // Adds the items; an item whose identifier is already indexed is replaced.
  void indexSearchableItems(std::vector<CSSearchableItem> items, Completion completion = {},
                            AttributeFiller fill = {});
  void deleteSearchableItemsWithIdentifiers(std::vector<std::string> identifiers, Completion completion = {});
  void deleteAllSearchableItems(Completion completion = {});

  // Blocking queries, answered after every operation queued before them.
  // Items whose title, description or keywords contain every word of `text` as a word prefix.
  std::vector<CSSearchableItem> search(const std::string& text);
  std::optional<CSSearchableItem> itemWithIdentifier(const std::string& identifier);
  std::vector<std::string> allIdentifiers();

 private:
  CSSearchableIndex() = default;  // the default index: path from the data home
  void enqueue(std::function<void()> job);
  void workerLoop();
  // Worker only: opens (or reopens, when the path changed) the database and its tables.
  std::optional<std::string> ensureOpen();
  std::string currentPath() const;
  std::vector<CSSearchableItem> selectItems(const std::string& where, const std::vector<SQLiteDatabase::Value>& params);
  template <class T>
  T runAndWait(std::function<T()> job);

  std::string fixedPath_;  // empty for the default index
  std::string openPath_;
  SQLiteDatabase db_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};
