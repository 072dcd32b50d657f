#include "platform/services/CSSearchableIndex.h"

#include <filesystem>
#include <future>
#include <sstream>

#include "platform/foundation/MurmelioPaths.h"
#include "platform/foundation/NSLog.h"

namespace {

const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS items(id TEXT PRIMARY KEY, domain TEXT, item_content_type TEXT, content_type TEXT,"
    " keywords TEXT, original_format TEXT, path TEXT, content_url TEXT, title TEXT, description TEXT,"
    " duration REAL, copyright TEXT)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS items_fts USING fts5(id UNINDEXED, title, description, keywords)",
};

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

void CSSearchableIndex::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (!worker_.joinable()) worker_ = std::thread([this] { workerLoop(); });
  }
  wake_.notify_all();
}

void CSSearchableIndex::workerLoop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

std::optional<std::string> CSSearchableIndex::ensureOpen() {
  std::string path = currentPath();
  if (db_.isOpen() && path == openPath_) return std::nullopt;
  db_.close();
  openPath_.clear();
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  SQLiteResult r = db_.open(path);
  for (const char* sql : kSchema) {
    if (!r.ok()) break;
    r = db_.execute(sql);
  }
  if (!r.ok()) {
    db_.close();
    return "Could not open the search index " + path + ": " + r.message;
  }
  openPath_ = path;
  return std::nullopt;
}

template <class T>
T CSSearchableIndex::runAndWait(std::function<T()> job) {
  std::promise<T> promise;
  auto future = promise.get_future();
  enqueue([&] { promise.set_value(job()); });
  return future.get();
}

void CSSearchableIndex::indexSearchableItems(std::vector<CSSearchableItem> items, Completion completion,
                                             AttributeFiller fill) {
  enqueue([this, items = std::move(items), completion = std::move(completion), fill = std::move(fill)]() mutable {
    if (fill) {
      for (CSSearchableItem& item : items) fill(item);
    }
    std::optional<std::string> error = ensureOpen();
    if (!error) {
      SQLiteResult r = db_.transaction([&] {
        for (const CSSearchableItem& item : items) {
          const auto& a = item.attributeSet;
          SQLiteResult step = db_.execute("DELETE FROM items_fts WHERE id = ?", {item.uniqueIdentifier});
          if (step.ok())
            step = db_.execute(
                "INSERT OR REPLACE INTO items VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                {item.uniqueIdentifier,
                 item.domainIdentifier ? SQLiteDatabase::Value(*item.domainIdentifier) : SQLiteDatabase::Value(nullptr),
                 a.itemContentType, a.contentType, joinLines(a.keywords), a.originalFormat, a.path, a.contentURL,
                 a.title, a.contentDescription,
                 a.duration ? SQLiteDatabase::Value(*a.duration) : SQLiteDatabase::Value(nullptr), a.copyright});
          if (step.ok())
            step = db_.execute("INSERT INTO items_fts(id, title, description, keywords) VALUES(?,?,?,?)",
                               {item.uniqueIdentifier, a.title, a.contentDescription, joinLines(a.keywords)});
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
  enqueue([this, identifiers = std::move(identifiers), completion = std::move(completion)] {
    std::optional<std::string> error = ensureOpen();
    if (!error) {
      SQLiteResult r = db_.transaction([&] {
        for (const std::string& id : identifiers) {
          SQLiteResult step = db_.execute("DELETE FROM items WHERE id = ?", {id});
          if (step.ok()) step = db_.execute("DELETE FROM items_fts WHERE id = ?", {id});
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
  enqueue([this, completion = std::move(completion)] {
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

std::vector<CSSearchableItem> CSSearchableIndex::selectItems(const std::string& where,
                                                             const std::vector<SQLiteDatabase::Value>& params) {
  std::vector<CSSearchableItem> out;
  if (auto error = ensureOpen()) {
    NSLog("%@", *error);
    return out;
  }
  SQLiteResult r = db_.execute(
      "SELECT id, domain, item_content_type, content_type, keywords, original_format, path, content_url, title,"
      " description, duration, copyright FROM items " + where,
      params, [&](const SQLiteDatabase::Row& row) {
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
        out.push_back(std::move(item));
      });
  if (!r.ok()) NSLog("Search index query failed: %@", r.message);
  return out;
}

std::vector<CSSearchableItem> CSSearchableIndex::search(const std::string& query) {
  std::string expression = ftsExpression(query);
  if (expression.empty()) return {};
  return runAndWait<std::vector<CSSearchableItem>>([&] {
    return selectItems("WHERE id IN (SELECT id FROM items_fts WHERE items_fts MATCH ?) ORDER BY title, id",
                       {expression});
  });
}

std::optional<CSSearchableItem> CSSearchableIndex::itemWithIdentifier(const std::string& identifier) {
  return runAndWait<std::optional<CSSearchableItem>>([&]() -> std::optional<CSSearchableItem> {
    auto items = selectItems("WHERE id = ?", {identifier});
    if (items.empty()) return std::nullopt;
    return items.front();
  });
}

std::vector<std::string> CSSearchableIndex::allIdentifiers() {
  return runAndWait<std::vector<std::string>>([&] {
    std::vector<std::string> ids;
    for (auto& item : selectItems("ORDER BY id", {})) ids.push_back(item.uniqueIdentifier);
    return ids;
  });
}
