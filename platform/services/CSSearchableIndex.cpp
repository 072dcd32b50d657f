#include "platform/services/CSSearchableIndex.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/ProcessEnd.h"
#include "platform/foundation/SignalStack.h"

namespace {

// The layout written since entries and full-text rows share rowids. Files without the rowid
// column hold the older layout and are migrated on open.
constexpr int64_t kLayoutVersion = 2;

const char* const kCreateItems =
    "CREATE TABLE IF NOT EXISTS items(rid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, change_key TEXT,"
    " domain TEXT, item_content_type TEXT, content_type TEXT, keywords TEXT, original_format TEXT, path TEXT,"
    " content_url TEXT, title TEXT, description TEXT, duration REAL, copyright TEXT)";
// Full-text rows have the rowid of their entry.
const char* const kCreateFullText = "CREATE VIRTUAL TABLE IF NOT EXISTS items_fts USING fts5(title, description, keywords)";
const char* const kEntryColumns =
    "id, domain, item_content_type, content_type, keywords, original_format, path, content_url, title,"
    " description, duration, copyright";

std::string joinLines(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\n" : "") + parts[i];
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) out.push_back(line);
  return out;
}

// Turns free text into an FTS5 expression of quoted prefix terms, so that no character of the
// user's text is read as query syntax.
std::string ftsExpression(const std::string& text) {
  std::string expression;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    std::string quoted = "\"";
    for (char c : word) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
    quoted += "\"*";
    expression += (expression.empty() ? "" : " ") + quoted;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      flush();
    else
      word += c;
  }
  flush();
  return expression;
}

std::string text(const SQLiteDatabase::Value& v) {
  auto s = std::get_if<std::string>(&v);
  return s ? *s : std::string();
}

}  // namespace


struct CSSearchableIndex::Replacement {
  uint64_t sequence = 0;
  // The entries' keys, made in order as each entry is looked at; the items themselves exist only
  // while their chunk is written.
  size_t count = 0;
  KeyMaker keyAt;
  size_t next = 0;  // the first entry not looked at yet
  ItemMaker make;
  Completion completion;
  bool keysLoaded = false;
  std::string path;  // the file the replacement began on
  // Identifier -> change key of the entries found at the start; an entry leaves the map once a
  // listed entry with its identifier is looked at, so what remains at the end is not listed.
  std::unordered_map<std::string, std::string> storedKeys;
  std::unordered_set<std::string> touched;  // identifiers that later writes wrote or deleted
  std::optional<std::string> error;         // the first failure, reported at the end
};

CSSearchableIndex& CSSearchableIndex::defaultSearchableIndex() {
  static CSSearchableIndex* index = new CSSearchableIndex();  // worker lives for the process
  return *index;
}

CSSearchableIndex::CSSearchableIndex(std::string databasePath) : fixedPath_(std::move(databasePath)) {}

CSSearchableIndex::~CSSearchableIndex() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::string CSSearchableIndex::currentPath() const {
  if (!fixedPath_.empty()) return fixedPath_;
  return MurmelioPaths::libraryDirectory() + "/SearchIndex.sqlite";
}

uint64_t CSSearchableIndex::enqueue(std::function<void(uint64_t)> job) {
  uint64_t sequence;
  {
    std::lock_guard lock(mutex_);
    // After the exit stop nothing is started again: the process is tearing down the objects jobs
    // use. What comes late is left to the next launch's replacement.
    if (ended_) return 0;
    sequence = ++queued_;
    jobs_.push_back(Job{sequence, std::move(job)});
    if (!worker_.joinable()) {
      worker_ = std::thread([this] { workerLoop(); });
      workerPid_ = getpid();
      if (fixedPath_.empty()) {
        static std::once_flag registered;
        std::call_once(registered, [] {
          ProcessEnd::beforeExit(&CSSearchableIndex::stopDefaultWorkerAtExit);
          std::atexit(&CSSearchableIndex::stopDefaultWorkerAtExit);  // an exit() from elsewhere
        });
      }
    }
  }
  wake_.notify_all();
  return sequence;
}

// The default index lives for the process, but its jobs use the library's objects, which exit()
// destroys: a worker still filling entries then ran on destroyed objects. At exit, writes already
// queued are finished and a running replacement stops after the entry being filled, as at the
// application's end (the next launch goes on with it).
void CSSearchableIndex::stopDefaultWorkerAtExit() {
  CSSearchableIndex& index = defaultSearchableIndex();
  {
    // Stopped already (main() and then atexit), never started in this process, or called from it.
    std::lock_guard lock(index.mutex_);
    if (index.workerPid_ != getpid() || !index.worker_.joinable() ||
        index.worker_.get_id() == std::this_thread::get_id())
      return;
  }
  index.abandonReplacements();
  std::thread worker;
  {
    std::lock_guard lock(index.mutex_);
    index.stopping_ = true;
    index.ended_ = true;
    worker = std::move(index.worker_);
  }
  index.wake_.notify_all();
  if (worker.joinable()) worker.join();
}

void CSSearchableIndex::workerLoop() {
  SignalStack::ensureForThisThread();  // file durations are read here
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || replacement_; });
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      } else if (stopping_) {
        replacing_ = 0;  // drained; a replacement still running is dropped
        done_.notify_all();
        return;
      }
    }
    if (!job.run) {
      replaceStep();  // queued jobs go first: they are newer than the replacement
      continue;
    }
    job.run(job.sequence);
    {
      std::lock_guard lock(mutex_);
      finished_ = job.sequence;
    }
    done_.notify_all();
  }
}

// --- Opening and the layout ---

namespace {

// Creates the tables, or moves the entries of the older layout into them. Runs in one transaction.
SQLiteResult prepareLayout(SQLiteDatabase& db) {
  int64_t version = 0;
  SQLiteResult r = db.execute("PRAGMA user_version", {}, [&](const SQLiteDatabase::Row& row) {
    if (auto n = std::get_if<int64_t>(&row[0])) version = *n;
  });
  if (!r.ok() || version == kLayoutVersion) return r;
  bool hasItems = false, hasRowid = false;
  r = db.execute("SELECT name FROM pragma_table_info('items')", {}, [&](const SQLiteDatabase::Row& row) {
    hasItems = true;
    if (text(row[0]) == "rid") hasRowid = true;
  });
  if (!r.ok()) return r;
  const bool migrate = hasItems && !hasRowid;
  return db.transaction([&] {
    std::vector<std::string> steps;
    if (migrate) {
      steps.push_back("ALTER TABLE items RENAME TO items_old");
      steps.push_back("DROP TABLE IF EXISTS items_fts");
    }
    steps.push_back(kCreateItems);
    steps.push_back(kCreateFullText);
    if (migrate) {
      steps.push_back(std::string("INSERT INTO items(") + kEntryColumns + ") SELECT " + kEntryColumns +
                      " FROM items_old");
      steps.push_back("INSERT INTO items_fts(rowid, title, description, keywords)"
                      " SELECT rid, title, description, keywords FROM items");
      steps.push_back("DROP TABLE items_old");
    }
    steps.push_back("PRAGMA user_version = " + std::to_string(kLayoutVersion));
    for (const std::string& sql : steps) {
      SQLiteResult step = db.execute(sql);
      if (!step.ok()) return step;
    }
    return SQLiteResult{};
  });
}

}  // namespace

std::optional<std::string> CSSearchableIndex::ensureOpen() {
  std::string path = currentPath();
  if (db_.isOpen() && path == openPath_) return std::nullopt;
  db_.close();
  openPath_.clear();
  {
    std::lock_guard lock(mutex_);
    writerPath_.clear();
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  SQLiteResult r = db_.open(path);
  // A write-ahead log lets searches read while a batch is written; NORMAL syncs at checkpoints
  // only, which can lose the last writes on power loss but never corrupts the file.
  if (r.ok()) r = db_.execute("PRAGMA journal_mode = WAL");
  if (r.ok()) r = db_.execute("PRAGMA synchronous = NORMAL");
  if (r.ok()) r = prepareLayout(db_);
  if (!r.ok()) {
    db_.close();
    return "Could not open the search index " + path + ": " + r.message;
  }
  openPath_ = path;
  std::lock_guard lock(mutex_);
  writerPath_ = path;
  return std::nullopt;
}

// --- Writing ---

SQLiteResult CSSearchableIndex::writeItem(const CSSearchableItem& item) {
  const auto& a = item.attributeSet;
  const SQLiteDatabase::Value domain =
      item.domainIdentifier ? SQLiteDatabase::Value(*item.domainIdentifier) : SQLiteDatabase::Value(nullptr);
  const SQLiteDatabase::Value duration =
      a.duration ? SQLiteDatabase::Value(*a.duration) : SQLiteDatabase::Value(nullptr);
  const std::string keywords = joinLines(a.keywords);
  int64_t rowid = -1;
  SQLiteResult r = db_.execute("SELECT rid FROM items WHERE id = ?", {item.uniqueIdentifier},
                               [&](const SQLiteDatabase::Row& row) { rowid = std::get<int64_t>(row[0]); });
  if (!r.ok()) return r;
  if (rowid >= 0) {
    r = db_.execute(
        "UPDATE items SET change_key = ?, domain = ?, item_content_type = ?, content_type = ?, keywords = ?,"
        " original_format = ?, path = ?, content_url = ?, title = ?, description = ?, duration = ?, copyright = ?"
        " WHERE rid = ?",
        {item.changeKey, domain, a.itemContentType, a.contentType, keywords, a.originalFormat, a.path, a.contentURL,
         a.title, a.contentDescription, duration, a.copyright, rowid});
    if (r.ok()) r = db_.execute("DELETE FROM items_fts WHERE rowid = ?", {rowid});
  } else {
    r = db_.execute(
        "INSERT INTO items(change_key, id, domain, item_content_type, content_type, keywords, original_format,"
        " path, content_url, title, description, duration, copyright) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"
        " RETURNING rid",
        {item.changeKey, item.uniqueIdentifier, domain, a.itemContentType, a.contentType, keywords, a.originalFormat,
         a.path, a.contentURL, a.title, a.contentDescription, duration, a.copyright},
        [&](const SQLiteDatabase::Row& row) { rowid = std::get<int64_t>(row[0]); });
  }
  if (r.ok())
    r = db_.execute("INSERT INTO items_fts(rowid, title, description, keywords) VALUES(?,?,?,?)",
                    {rowid, a.title, a.contentDescription, keywords});
  return r;
}

SQLiteResult CSSearchableIndex::deleteIdentifier(const std::string& identifier) {
  int64_t rowid = -1;
  SQLiteResult r = db_.execute("SELECT rid FROM items WHERE id = ?", {identifier},
                               [&](const SQLiteDatabase::Row& row) { rowid = std::get<int64_t>(row[0]); });
  if (!r.ok() || rowid < 0) return r;
  r = db_.execute("DELETE FROM items_fts WHERE rowid = ?", {rowid});
  if (r.ok()) r = db_.execute("DELETE FROM items WHERE rid = ?", {rowid});
  return r;
}

void CSSearchableIndex::touch(const std::string& identifier) {
  if (replacement_) replacement_->touched.insert(identifier);
}

void CSSearchableIndex::indexSearchableItems(std::vector<CSSearchableItem> items, Completion completion,
                                             AttributeFiller fill) {
  enqueue([this, items = std::move(items), completion = std::move(completion),
           fill = std::move(fill)](uint64_t) mutable {
    for (const CSSearchableItem& item : items) touch(item.uniqueIdentifier);
    if (fill) {
      for (CSSearchableItem& item : items) fill(item);
    }
    std::optional<std::string> error = ensureOpen();
    if (!error) {
      SQLiteResult r = db_.transaction([&] {
        for (const CSSearchableItem& item : items) {
          SQLiteResult step = writeItem(item);
          if (!step.ok()) return step;
        }
        return SQLiteResult{};
      });
      if (!r.ok()) error = "Could not index items: " + r.message;
    }
    if (completion) completion(error);
  });
}

void CSSearchableIndex::deleteSearchableItemsWithIdentifiers(std::vector<std::string> identifiers,
                                                             Completion completion) {
  enqueue([this, identifiers = std::move(identifiers), completion = std::move(completion)](uint64_t) {
    for (const std::string& id : identifiers) touch(id);
    std::optional<std::string> error = ensureOpen();
    if (!error) {
      SQLiteResult r = db_.transaction([&] {
        for (const std::string& id : identifiers) {
          SQLiteResult step = deleteIdentifier(id);
          if (!step.ok()) return step;
        }
        return SQLiteResult{};
      });
      if (!r.ok()) error = "Could not delete items: " + r.message;
    }
    if (completion) completion(error);
  });
}

void CSSearchableIndex::deleteAllSearchableItems(Completion completion) {
  enqueue([this, completion = std::move(completion)](uint64_t) {
    if (replacement_) finishReplacement(std::nullopt);  // nothing of it is wanted any more
    std::optional<std::string> error = ensureOpen();
    if (!error) {
      SQLiteResult r = db_.transaction([&] {
        SQLiteResult step = db_.execute("DELETE FROM items");
        if (step.ok()) step = db_.execute("DELETE FROM items_fts");
        return step;
      });
      if (!r.ok()) error = "Could not delete all items: " + r.message;
    }
    if (completion) completion(error);
  });
}

// --- Replacing all entries ---

void CSSearchableIndex::replaceAllSearchableItems(std::vector<CSSearchableItem> items, Completion completion,
                                                  AttributeFiller fill) {
  std::vector<CSSearchableItemKey> keys;
  keys.reserve(items.size());
  for (const CSSearchableItem& item : items) keys.push_back({item.uniqueIdentifier, item.changeKey});
  auto held = std::make_shared<std::vector<CSSearchableItem>>(std::move(items));
  replaceAllSearchableItems(
      std::move(keys),
      [held, fill = std::move(fill)](size_t index, CSSearchableItem& item) {
        item = std::move((*held)[index]);
        if (fill) fill(item);
      },
      std::move(completion));
}

void CSSearchableIndex::replaceAllSearchableItems(std::vector<CSSearchableItemKey> keys, ItemMaker make,
                                                  Completion completion) {
  const size_t count = keys.size();
  auto held = std::make_shared<std::vector<CSSearchableItemKey>>(std::move(keys));
  // Moved out when looked at, each slot lets its texts go (an empty key assigned would keep their buffers).
  replaceAllSearchableItems(
      count, [held](size_t index) -> std::optional<CSSearchableItemKey> { return std::move((*held)[index]); },
      std::move(make), std::move(completion));
}

void CSSearchableIndex::replaceAllSearchableItems(size_t count, KeyMaker key, ItemMaker make, Completion completion) {
  auto replacement = std::make_shared<Replacement>();
  replacement->count = count;
  replacement->keyAt = std::move(key);
  replacement->make = std::move(make);
  replacement->completion = std::move(completion);
  enqueue([this, replacement](uint64_t sequence) {
    if (replacement_) finishReplacement(std::nullopt);  // superseded by this newer picture
    replacement->sequence = sequence;
    replacement_ = replacement;
    std::lock_guard lock(mutex_);
    replacing_ = sequence;
  });
}

void CSSearchableIndex::replaceStep() {
  Replacement& r = *replacement_;
  const auto abandoned = [&] { return r.sequence <= abandonUpTo_.load(); };
  if (abandoned()) {
    finishReplacement(r.error);
    return;
  }
  if (auto error = ensureOpen()) {
    finishReplacement(error);
    return;
  }
  if (r.keysLoaded && openPath_ != r.path) {
    finishReplacement(std::nullopt);  // the data home changed: the picture belongs to another index
    return;
  }
  if (!r.keysLoaded) {
    r.path = openPath_;
    SQLiteResult read = db_.execute("SELECT id, change_key FROM items", {}, [&](const SQLiteDatabase::Row& row) {
      r.storedKeys.emplace(text(row[0]), text(row[1]));
    });
    if (!read.ok()) {
      finishReplacement("Could not read the search index: " + read.message);
      return;
    }
    r.keysLoaded = true;
  }
  if (r.next < r.count) {
    const size_t end = std::min(r.next + kReplaceChunk, r.count);
    // The chunk's items to write, made from their keys; a stored key is kept aside until its item
    // is made, since an item made without identifier leaves its stored entry unlisted.
    std::vector<CSSearchableItem> changed;
    for (size_t i = r.next; i < end && !abandoned(); ++i) {
      std::optional<CSSearchableItemKey> listed = r.keyAt(i);
      if (!listed) continue;
      CSSearchableItemKey& key = *listed;
      if (r.touched.count(key.uniqueIdentifier)) continue;
      std::optional<std::string> storedKey;
      if (auto stored = r.storedKeys.find(key.uniqueIdentifier); stored != r.storedKeys.end()) {
        storedKey = std::move(stored->second);
        r.storedKeys.erase(stored);  // each identifier is listed once
      }
      if (!key.changeKey.empty() && storedKey == key.changeKey) continue;
      // An entry is written only once made: its stored change key would keep it unmade.
      CSSearchableItem item;
      item.uniqueIdentifier = std::move(key.uniqueIdentifier);
      item.changeKey = std::move(key.changeKey);
      const std::string identifier = item.uniqueIdentifier;
      r.make(i, item);
      if (item.uniqueIdentifier.empty()) {
        if (storedKey) r.storedKeys.emplace(identifier, std::move(*storedKey));
        continue;
      }
      changed.push_back(std::move(item));
    }
    SQLiteResult written = db_.transaction([&] {
      for (const CSSearchableItem& item : changed) {
        SQLiteResult step = writeItem(item);
        if (!step.ok()) return step;
      }
      return SQLiteResult{};
    });
    if (!written.ok() && !r.error) r.error = "Could not index items: " + written.message;
    if (abandoned()) return;  // the next step ends it; the rest was not looked at
    r.next = end;
    if (r.next == r.count) r.keyAt = nullptr;  // lets go of what the keys were made from
    return;
  }
  // Every entry was looked at: stored entries that none of them listed go, unless a later write
  // touched them.
  std::vector<std::string> gone;
  for (auto& [identifier, key] : r.storedKeys)
    if (!r.touched.count(identifier)) gone.push_back(identifier);
  SQLiteResult removed;
  if (!gone.empty())
    removed = db_.transaction([&] {
      for (const std::string& identifier : gone) {
        SQLiteResult step = deleteIdentifier(identifier);
        if (!step.ok()) return step;
      }
      return SQLiteResult{};
    });
  if (!removed.ok() && !r.error) r.error = "Could not delete items: " + removed.message;
  finishReplacement(r.error);
}

void CSSearchableIndex::finishReplacement(const std::optional<std::string>& error) {
  std::shared_ptr<Replacement> finished = std::move(replacement_);
  replacement_.reset();
  {
    std::lock_guard lock(mutex_);
    replacing_ = 0;
  }
  done_.notify_all();
  if (finished && finished->completion) finished->completion(error);
}

// --- Reading ---

void CSSearchableIndex::waitFor(uint64_t sequence, bool replacements) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] {
    return finished_ >= sequence && (!replacements || replacing_ == 0 || replacing_ > sequence);
  });
}

void CSSearchableIndex::waitUntilIdle() {
  uint64_t sequence;
  {
    std::lock_guard lock(mutex_);
    sequence = queued_;
  }
  waitFor(sequence, true);
}

void CSSearchableIndex::abandonReplacements() {
  {
    std::lock_guard lock(mutex_);
    abandonUpTo_.store(queued_);
  }
  wake_.notify_all();
}

template <class T>
T CSSearchableIndex::runAndWait(std::function<T()> job) {
  std::promise<T> promise;
  auto future = promise.get_future();
  if (enqueue([&](uint64_t) { promise.set_value(job()); }) == 0) return T{};  // stopped at exit: nothing runs
  return future.get();
}

std::optional<std::string> CSSearchableIndex::readBarrier(bool replacements) {
  uint64_t sequence;
  {
    std::lock_guard lock(mutex_);
    sequence = queued_;
  }
  waitFor(sequence, replacements);
  const std::string path = currentPath();
  std::string writer;
  {
    std::lock_guard lock(mutex_);
    writer = writerPath_;
  }
  if (writer != path) {
    // The worker creates or migrates the file before anyone reads it.
    if (auto error = runAndWait<std::optional<std::string>>([this] { return ensureOpen(); })) return error;
  }
  if (reader_.isOpen() && readerPath_ == path) return std::nullopt;
  reader_.close();
  readerPath_.clear();
  SQLiteResult r = reader_.open(path);
  if (!r.ok()) return "Could not open the search index " + path + ": " + r.message;
  readerPath_ = path;
  return std::nullopt;
}

std::vector<CSSearchableItem> CSSearchableIndex::selectItems(const std::string& where,
                                                             const std::vector<SQLiteDatabase::Value>& params) {
  std::vector<CSSearchableItem> out;
  SQLiteResult r = reader_.execute(
      std::string("SELECT ") + kEntryColumns + ", change_key FROM items " + where, params,
      [&](const SQLiteDatabase::Row& row) {
        CSSearchableItem item;
        item.uniqueIdentifier = text(row[0]);
        if (auto d = std::get_if<std::string>(&row[1])) item.domainIdentifier = *d;
        auto& a = item.attributeSet;
        a.itemContentType = text(row[2]);
        a.contentType = text(row[3]);
        a.keywords = splitLines(text(row[4]));
        a.originalFormat = text(row[5]);
        a.path = text(row[6]);
        a.contentURL = text(row[7]);
        a.title = text(row[8]);
        a.contentDescription = text(row[9]);
        if (auto d = std::get_if<double>(&row[10])) a.duration = *d;
        if (auto n = std::get_if<int64_t>(&row[10])) a.duration = static_cast<double>(*n);
        a.copyright = text(row[11]);
        item.changeKey = text(row[12]);
        out.push_back(std::move(item));
      });
  if (!r.ok()) NSLog("Search index query failed: %@", r.message);
  return out;
}

std::vector<CSSearchableItem> CSSearchableIndex::search(const std::string& query) {
  std::string expression = ftsExpression(query);
  if (expression.empty()) return {};
  std::lock_guard lock(readMutex_);
  if (auto error = readBarrier(false)) {
    NSLog("%@", *error);
    return {};
  }
  return selectItems("WHERE rid IN (SELECT rowid FROM items_fts WHERE items_fts MATCH ?) ORDER BY title, id",
                     {expression});
}

std::optional<CSSearchableItem> CSSearchableIndex::itemWithIdentifier(const std::string& identifier) {
  std::lock_guard lock(readMutex_);
  if (auto error = readBarrier(true)) {
    NSLog("%@", *error);
    return std::nullopt;
  }
  auto items = selectItems("WHERE id = ?", {identifier});
  if (items.empty()) return std::nullopt;
  return items.front();
}

std::vector<std::string> CSSearchableIndex::allIdentifiers() {
  std::lock_guard lock(readMutex_);
  if (auto error = readBarrier(true)) {
    NSLog("%@", *error);
    return {};
  }
  std::vector<std::string> ids;
  SQLiteResult r = reader_.execute("SELECT id FROM items ORDER BY id", {},
                                   [&](const SQLiteDatabase::Row& row) { ids.push_back(text(row[0])); });
  if (!r.ok()) NSLog("Search index query failed: %@", r.message);
  return ids;
}
