/*
 * Wraps one SQLite connection with a cache of prepared statements keyed by their SQL text. open
 * replaces any earlier connection. execute prepares each text once, binds the parameters, steps
 * through the rows, and resets the statement on every exit. transaction brackets a body between
 * BEGIN IMMEDIATE and COMMIT, or ROLLBACK on failure, and close finalizes every cached statement
 * before closing the connection.
 */
#include "platform/services/SQLiteDatabase.h"

namespace {
SQLiteResult failure(sqlite3* db, int code) {
  // The connection's own message is more specific; without a handle only the code's generic text
  // is available.
  return SQLiteResult{code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}
}  // namespace

SQLiteDatabase::~SQLiteDatabase() { close(); }

SQLiteResult SQLiteDatabase::open(const std::string& path) {
  close();
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // The message is read before close, since a failed open can still leave a handle in db_, which
    // close then releases.
    SQLiteResult r = failure(db_, rc);
    close();
    return r;
  }
  // Waits up to 2000 ms on another connection's lock before a step reports SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 2000);
  return {};
}

void SQLiteDatabase::close() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

SQLiteResult SQLiteDatabase::execute(const std::string& sql, const std::vector<Value>& parameters,
                                     const std::function<void(const Row&)>& onRow) {
  if (!db_) return SQLiteResult{SQLITE_MISUSE, "database is not open"};
  int rc = SQLITE_OK;
  // operator[] inserts a null entry for new text, erased on a failed prepare so the next call
  // tries again. Only the first statement in the text is compiled.
  sqlite3_stmt*& raw = statements_[sql];
  if (!raw) {
    rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr);
    if (rc != SQLITE_OK) {
      statements_.erase(sql);
      return failure(db_, rc);
    }
  }
  // The statement is kept for the next call; reset on every way out, so that it holds no read
  // snapshot or lock between calls.
  struct Reset {
    sqlite3_stmt* stmt;
    ~Reset() {
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    }
  } reset{raw};
  for (size_t i = 0; i < parameters.size(); ++i) {
    int index = static_cast<int>(i + 1);
    const Value& v = parameters[i];
    if (std::holds_alternative<std::nullptr_t>(v))
      rc = sqlite3_bind_null(raw, index);
    else if (auto n = std::get_if<int64_t>(&v))
      rc = sqlite3_bind_int64(raw, index, *n);
    else if (auto d = std::get_if<double>(&v))
      rc = sqlite3_bind_double(raw, index, *d);
    else {
      const std::string& s = std::get<std::string>(v);
      // SQLITE_TRANSIENT makes SQLite copy the text, so s need not outlive the call.
      rc = sqlite3_bind_text(raw, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return failure(db_, rc);
  }
  for (;;) {
    rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return failure(db_, rc);
    // Without onRow the statement still runs to its end.
    if (!onRow) continue;
    Row row;
    int columns = sqlite3_column_count(raw);
    row.reserve(columns);
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER: row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(raw, c))); break;
        case SQLITE_FLOAT: row.emplace_back(sqlite3_column_double(raw, c)); break;
        case SQLITE_NULL: row.emplace_back(nullptr); break;
        // Text and blob columns both arrive here and are copied with their byte length, so
        // embedded NUL bytes are kept.
        default: {
          auto text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
          row.emplace_back(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(raw, c))));
        }
      }
    }
    onRow(row);
  }
}

SQLiteResult SQLiteDatabase::transaction(const std::function<SQLiteResult()>& body) {
  // IMMEDIATE takes the write lock at BEGIN rather than at the body's first write.
  SQLiteResult r = execute("BEGIN IMMEDIATE");
  if (!r.ok()) return r;
  r = body();
  if (r.ok()) r = execute("COMMIT");
  // A failed COMMIT (another connection still reading) leaves the transaction open, and every
  // later BEGIN would fail: end it either way.
  if (!r.ok()) execute("ROLLBACK");
  return r;
}
