/*
 * Runs SQL on one shared SQLite connection and turns its results into rows, counts or errors.
 * `query` copies all rows out, and `one` and `exec` build on it; `scan` and `execEach` work on the
 * prepared statement in place to avoid the copies. The methods take the recursive lock themselves,
 * so they can call one another and run inside a `Tx` on the thread that holds it. A `Tx` left
 * without a commit rolls back when it goes out of scope.
 */
#include "emulator/core/store.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/json.h"

namespace quillo::emulator {

// `at` throws std::out_of_range when `i` is past the columns of the SELECT, so an index must match
// the query's column list.
std::string Row::text(size_t i) const {
  const Value& v = cols.at(i);
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (auto n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  return "";
}

std::vector<std::string> Row::strings(size_t i) const {
  auto j = base::parseOrDiscard<nlohmann::json>(text(i));
  std::vector<std::string> out;
  // Elements that are not strings are dropped one by one: ["a", 1, "b"] gives a and b.
  if (j.is_array()) {
    for (const auto& v : j) {
      if (v.is_string()) out.push_back(v.get<std::string>());
    }
  }
  return out;
}

int64_t Row::integer(size_t i) const {
  const Value& v = cols.at(i);
  if (auto n = std::get_if<int64_t>(&v)) return *n;
  // strtoll reads leading digits and stops at the first other character, so "12abc" gives 12 and
  // "abc" gives 0.
  if (auto s = std::get_if<std::string>(&v)) return std::strtoll(s->c_str(), nullptr, 10);
  return 0;
}

Result<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, so the message is read from
    // it before it is closed. It is null only when no handle could be allocated; closing null does
    // nothing.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return fail(Error::other(fmt::format("open {}: {}", path, msg)));
  }
  sqlite3_busy_timeout(db, 5000);
  auto store = std::unique_ptr<Store>(new Store(db));
  // With the write-ahead log, NORMAL syncs at checkpoints rather than at every commit and still
  // never leaves the database inconsistent. The page cache holds the rows of several large
  // deploys (the default of 2 MiB holds fewer than one of 20,000 files).
  if (Error e = store->ensure(
          "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536; "
          "PRAGMA foreign_keys=ON;");
      !e.ok()) {
    return fail(e);
  }
  return store;
}

Store::~Store() {
  sqlite3_close(db_);
}

// Statements run in order, and those before a failing one keep their effect unless a transaction
// is open.
Error Store::ensure(const std::string& sql) {
  std::lock_guard lock(mu_);
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    return Error::other(fmt::format("database: {}", msg));
  }
  return {};
}

namespace {

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// Call it with the lock held: the error text belongs to the connection, and another thread's call
// could replace it. Just the first statement in `sql` is compiled.
Result<Statement> prepareStatement(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return fail(Error::other(fmt::format("database: {} in {}", sqlite3_errmsg(db), sql)));
  }
  return Statement(raw, sqlite3_finalize);
}

void bindAll(sqlite3_stmt* raw, const std::vector<Value>& params) {
  for (size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] goes to ?1.
    int idx = static_cast<int>(i + 1);
    const Value& v = params[i];
    if (auto n = std::get_if<int64_t>(&v)) {
      sqlite3_bind_int64(raw, idx, *n);
    } else if (auto s = std::get_if<std::string>(&v)) {
      sqlite3_bind_text(raw, idx, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(raw, idx);
    }
  }
}

}  // namespace

Result<std::vector<Row>> Store::query(const std::string& sql, const std::vector<Value>& params) {
  std::lock_guard lock(mu_);
  auto stmt = prepareStatement(db_, sql);
  if (!stmt) return fail(stmt.error());
  sqlite3_stmt* raw = stmt->get();
  bindAll(raw, params);
  std::vector<Row> rows;
  for (;;) {
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      return fail(Error::other(fmt::format("database: {} in {}", sqlite3_errmsg(db_), sql)));
    }
    Row row;
    int n = sqlite3_column_count(raw);
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_NULL:
          row.cols.emplace_back(std::monostate{});
          break;
        case SQLITE_INTEGER:
          row.cols.emplace_back(static_cast<int64_t>(sqlite3_column_int64(raw, c)));
          break;
        default: {
          // The text is fetched before its length because fetching may convert the value, and the
          // byte count must describe the converted form. A REAL column also lands here, so 1.5
          // arrives as "1.5".
          auto p = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
          row.cols.emplace_back(std::string(p ? p : "", sqlite3_column_bytes(raw, c)));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<Row> Store::one(const std::string& sql, const std::vector<Value>& params) {
  auto rows = query(sql, params);
  if (!rows) {
    std::fprintf(stderr, "quillo-emulator: %s\n", rows.error().text().c_str());
    return std::nullopt;
  }
  if (rows->empty()) return std::nullopt;
  return std::move(rows->front());
}

Result<int> Store::exec(const std::string& sql, const std::vector<Value>& params) {
  // Held across both calls so that no other thread's statement changes the count before it is
  // read; `query` locks again, which the recursive mutex allows. A row skipped by INSERT OR IGNORE
  // counts as 0.
  std::lock_guard lock(mu_);
  auto rows = query(sql, params);
  if (!rows) return fail(rows.error());
  return sqlite3_changes(db_);
}

Error Store::execEach(const std::string& sql, size_t n,
                      const std::function<void(size_t i, Binder& b)>& bind) {
  std::lock_guard lock(mu_);
  auto stmt = prepareStatement(db_, sql);
  if (!stmt) return stmt.error();
  sqlite3_stmt* raw = stmt->get();
  Binder b(raw);
  for (size_t i = 0; i < n; ++i) {
    bind(i, b);
    // Runs before the failing one stay in place unless a surrounding Tx rolls them back. A
    // statement that yields a row also ends here, since only SQLITE_DONE passes.
    if (sqlite3_step(raw) != SQLITE_DONE) {
      return Error::other(fmt::format("database: {} in {}", sqlite3_errmsg(db_), sql));
    }
    // A statement must be reset before it can be bound again. Clearing the bindings makes a
    // parameter that the next `bind` leaves unset NULL instead of the previous run's value.
    sqlite3_reset(raw);
    sqlite3_clear_bindings(raw);
  }
  return {};
}

Error Store::scan(const std::string& sql, const std::vector<Value>& params,
                  const std::function<void(const Cols& row)>& fn) {
  std::lock_guard lock(mu_);
  auto stmt = prepareStatement(db_, sql);
  if (!stmt) return stmt.error();
  sqlite3_stmt* raw = stmt->get();
  bindAll(raw, params);
  // Wraps the statement, not a row, so this one object shows the new current row after each step.
  const Cols cols(raw);
  for (;;) {
    int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) {
      return Error::other(fmt::format("database: {} in {}", sqlite3_errmsg(db_), sql));
    }
    fn(cols);
  }
}

std::string_view Cols::text(int i) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
  if (p == nullptr) return {};
  return {p, static_cast<size_t>(sqlite3_column_bytes(st_, i))};
}

void Binder::text(int i, std::string_view v) {
  // A null pointer would bind NULL, not an empty text.
  sqlite3_bind_text(st_, i, v.data() != nullptr ? v.data() : "", static_cast<int>(v.size()),
                    SQLITE_STATIC);
}

// The lock is taken before BEGIN, and IMMEDIATE claims SQLite's write lock at once rather than at
// the first write. SQLite does not nest transactions: a second Tx on the same thread gets the lock
// but fails at BEGIN, and `done_` then keeps its destructor from rolling back the outer one.
Store::Tx::Tx(Store& s) : s_(s), lock_(s.mu_) {
  if (Error e = s_.ensure("BEGIN IMMEDIATE"); !e.ok()) {
    std::fprintf(stderr, "quillo-emulator: %s\n", e.text().c_str());
    done_ = true;
  }
}

Store::Tx::~Tx() {
  // `lock_` is released after this body, so the rollback still runs under the lock.
  if (!done_) s_.ensure("ROLLBACK");
}

Error Store::Tx::commit() {
  if (done_) return Error::other("database: the transaction did not begin");
  done_ = true;
  return s_.ensure("COMMIT");
}

}  // namespace quillo::emulator
