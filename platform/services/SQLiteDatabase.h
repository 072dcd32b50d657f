#pragma once
// A thin RAII wrapper over one SQLite connection: open, execute, prepared statements with bound text
// and integer parameters. Each statement text is prepared once per connection and reused. Errors come back as a result carrying SQLite's code and message; callers
// turn them into their documented failure plus one log line.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct SQLiteResult {
  int code = SQLITE_OK;
  std::string message;
  bool ok() const { return code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW; }
};

class SQLiteDatabase {
 public:
  using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;
  using Row = std::vector<Value>;

  SQLiteDatabase() = default;
  ~SQLiteDatabase();
  SQLiteDatabase(const SQLiteDatabase&) = delete;
  SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

  SQLiteResult open(const std::string& path);
  bool isOpen() const { return db_ != nullptr; }
  void close();

  // Runs one statement with its parameters bound (never spliced into the text); each result row is
  // handed to onRow when given.
  SQLiteResult execute(const std::string& sql, const std::vector<Value>& parameters = {},
                       const std::function<void(const Row&)>& onRow = {});
  // Runs `body` inside a transaction; rolled back when body or the commit fails.
  SQLiteResult transaction(const std::function<SQLiteResult()>& body);

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;  // owned; finalized by close
};
