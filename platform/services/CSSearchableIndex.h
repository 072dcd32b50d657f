#pragma once
// The on-device search index: one SQLite database in the library folder (WAL journal), a table of
// entries and an FTS5 table whose rows share the entries' rowids, so that replacing or deleting an
// entry touches its own rows only. Files of the older layout (full-text rows found by an unindexed
// identifier column) are migrated when opened, entries kept.
//
// Threads: every write is queued to the index's own serial worker thread and returns at once;
// completions run on that worker (callers hop to the main queue themselves). Writes run in the
// order they were queued. A launch's replacement of all entries (replaceAllSearchableItems) runs in
// chunks of kReplaceChunk entries, one transaction each; writes queued after it run between its
// chunks and win over it. Reads run on the caller's thread through a second connection.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/CSSearchableItem.h"
#include "platform/services/SQLiteDatabase.h"

// An entry of a replacement as its caller lists it: what decides whether the entry is written. The
// whole item is made only when it is written, so a launch holds no texts of its entries meanwhile.
struct CSSearchableItemKey {
  std::string uniqueIdentifier;
  std::string changeKey;
};

class CSSearchableIndex {
 public:
  // Called with an error text, or nothing on success.
  using Completion = std::function<void(const std::optional<std::string>& error)>;
  // Fills attributes that are costly to compute (a duration read from the file) on the worker,
  // just before the item is written, so the caller does not wait for them.
  using AttributeFiller = std::function<void(CSSearchableItem& item)>;
  // Makes the whole item of the replacement's entry at `index` on the worker, just before it is
  // written; `item` arrives holding that entry's identifier and change key.
  using ItemMaker = std::function<void(size_t index, CSSearchableItem& item)>;
  // Makes the key of the replacement's entry at `index` on the worker when that entry's turn comes;
  // nullopt when the entry is no longer to be listed (its stored entry then counts as unlisted).
  using KeyMaker = std::function<std::optional<CSSearchableItemKey>(size_t index)>;

  // Entries written per transaction by replaceAllSearchableItems.
  static constexpr size_t kReplaceChunk = 256;

  // The default index lives in the current data home (followed when MURMELIO_HOME changes).
  static CSSearchableIndex& defaultSearchableIndex();
  static bool isIndexingAvailable() { return true; }

  // An index over the given database file (tests, tools).
  explicit CSSearchableIndex(std::string databasePath);
  ~CSSearchableIndex();
  CSSearchableIndex(const CSSearchableIndex&) = delete;
  CSSearchableIndex& operator=(const CSSearchableIndex&) = delete;

  // Adds the items in one transaction; an item whose identifier is already indexed is replaced.
  void indexSearchableItems(std::vector<CSSearchableItem> items, Completion completion = {},
                            AttributeFiller fill = {});
  // Makes the index hold exactly `items` (the launch's entries): an item whose stored change key
  // equals its own is neither filled nor written, the others are filled and written, and every
  // entry that is not among `items` is deleted, except those that writes queued later touched. An
  // item whose filler empties its identifier is not written (its stored entry counts as unlisted). A
  // newer replacement supersedes one still running (whose completion then reports nothing).
  void replaceAllSearchableItems(std::vector<CSSearchableItem> items, Completion completion = {},
                                 AttributeFiller fill = {});
  // The same replacement given by the entries' keys: `make` makes an item only when it is written
  // (an item it leaves without identifier is not), and each entry's key is let go once looked at,
  // so the memory of a launch's entries stays that of their keys and shrinks as the index goes on.
  void replaceAllSearchableItems(std::vector<CSSearchableItemKey> keys, ItemMaker make, Completion completion = {});
  // The same replacement of `count` entries whose keys are made on the worker too, each when its
  // turn comes, so that the caller neither makes nor holds them: a launch queues its entries at
  // the cost of a count.
  void replaceAllSearchableItems(size_t count, KeyMaker key, ItemMaker make, Completion completion = {});
  void deleteSearchableItemsWithIdentifiers(std::vector<std::string> identifiers, Completion completion = {});
  void deleteAllSearchableItems(Completion completion = {});

  // Items whose title, description or keywords contain every word of `text` as a word prefix.
  // Answered after every write queued before it; of a replacement still running it sees the
  // chunks written so far, and never waits for the rest.
  std::vector<CSSearchableItem> search(const std::string& text);
  // Answered after every operation queued before them, a replacement included.
  std::optional<CSSearchableItem> itemWithIdentifier(const std::string& identifier);
  std::vector<std::string> allIdentifiers();
  // Returns once every operation queued before the call has finished.
  void waitUntilIdle();
  // For the application's end: replacements queued so far stop after the entry being filled, and
  // only filled entries are written. What they wrote stays, so the next launch's replacement skips
  // those entries by their change keys and goes on with the rest (entries of files no longer listed
  // are then deleted by it). Returns at once; waitUntilIdle() then returns without the rest.
  void abandonReplacements();

 private:
  struct Replacement;
  struct Job {
    uint64_t sequence = 0;
    std::function<void(uint64_t sequence)> run;
  };

  CSSearchableIndex() = default;  // the default index: path from the data home
  // Queues `job`, which is handed its own sequence number; returns that number, or 0 when the
  // exit stop has run (the job is dropped and no worker is started).
  uint64_t enqueue(std::function<void(uint64_t sequence)> job);
  void workerLoop();
  // Registered for the end of main() (ProcessEnd) and with atexit when the default index's worker
  // starts: the worker ends before the objects its jobs use are destroyed.
  static void stopDefaultWorkerAtExit();
  // Worker only: opens (or reopens, when the path changed) the database, migrating an old layout.
  std::optional<std::string> ensureOpen();
  std::string currentPath() const;
  // Worker only: writes one item (replacing the entry of its identifier) inside a transaction.
  SQLiteResult writeItem(const CSSearchableItem& item);
  SQLiteResult deleteIdentifier(const std::string& identifier);
  // Worker only: notes identifiers a later write touched, so a running replacement leaves them.
  void touch(const std::string& identifier);
  // Worker only: the next chunk of the running replacement, or its final deletion.
  void replaceStep();
  void finishReplacement(const std::optional<std::string>& error);
  // Waits until every job up to `sequence` has run and, with `replacements`, until no replacement
  // queued up to then is running.
  void waitFor(uint64_t sequence, bool replacements);
  // waitFor every job queued so far, then makes sure the reading connection is open on the file
  // the worker writes. Callers hold readMutex_. An error text when the file cannot be opened.
  std::optional<std::string> readBarrier(bool replacements);
  std::vector<CSSearchableItem> selectItems(const std::string& where, const std::vector<SQLiteDatabase::Value>& params);
  template <class T>
  T runAndWait(std::function<T()> job);

  std::string fixedPath_;  // empty for the default index
  // Worker only.
  SQLiteDatabase db_;
  std::string openPath_;
  std::shared_ptr<Replacement> replacement_;

  std::mutex mutex_;
  std::condition_variable wake_;  // the worker waits here
  std::condition_variable done_;  // readers wait here
  std::deque<Job> jobs_;
  uint64_t queued_ = 0;            // sequence of the last queued job
  uint64_t finished_ = 0;          // sequence of the last finished job
  uint64_t replacing_ = 0;         // sequence of the running replacement's job; 0 when none runs
  std::atomic<uint64_t> abandonUpTo_{0};  // replacements queued up to this sequence stop early
  std::string writerPath_;         // the file the worker has open (set under mutex_)
  bool stopping_ = false;
  bool ended_ = false;  // the exit stop has run: enqueue drops what comes after it
  std::thread worker_;
  pid_t workerPid_ = 0;  // the process that started the worker (a forked child has none)

  std::mutex readMutex_;  // guards reader_ and readerPath_
  SQLiteDatabase reader_;
  std::string readerPath_;
};
