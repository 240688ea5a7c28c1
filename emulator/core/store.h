// The emulator's record store: one SQLite database in the data folder. Each concern creates its
// own tables with `ensure` (CREATE TABLE IF NOT EXISTS ...) when the server starts, so a concern
// added later brings its schema along without touching this file.
//
// Thread-safety: one connection shared by every request thread, guarded by a recursive lock.
// A single statement runs under the lock; a `Tx` holds the lock from BEGIN to COMMIT, so the
// statements inside it see and leave a consistent state.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace quillo::emulator {

// A value bound to a statement parameter or read from a column; SQL NULL is std::monostate.
using Value = std::variant<std::monostate, int64_t, std::string>;

// One result row; columns in the order of the SELECT.
struct Row {
  std::vector<Value> cols;
  // The column as text ("" for NULL, the decimal digits for an integer).
  std::string text(size_t i) const;
  // The column as a JSON list of texts, as records keep e-mail and domain lists; a column that
  // holds anything else reads as an empty list.
  std::vector<std::string> strings(size_t i) const;
  // The column as an integer (0 for NULL or text that is not a number).
  int64_t integer(size_t i) const;
  bool isNull(size_t i) const { return std::holds_alternative<std::monostate>(cols.at(i)); }
};

// The columns of the row a statement stands on, read in place: valid only inside the callback
// that receives them.
class Cols {
 public:
  explicit Cols(sqlite3_stmt* st) : st_(st) {}
  std::string_view text(int i) const;
  int64_t integer(int i) const { return sqlite3_column_int64(st_, i); }

 private:
  sqlite3_stmt* st_;
};

// Sets the parameters of one run of a prepared statement; a text must outlive the run.
class Binder {
 public:
  explicit Binder(sqlite3_stmt* st) : st_(st) {}
  void text(int i, std::string_view v);
  void integer(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }

 private:
  sqlite3_stmt* st_;
};

class Store {
 public:
  // Opens (creating when missing) the database file at `path`.
  static Result<std::unique_ptr<Store>> Open(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs one or more statements without parameters (schema creation); fails on the first error.
  Error ensure(const std::string& sql);
  // Runs one statement with `params` bound to ?1, ?2, ...; returns every row it yields.
  Result<std::vector<Row>> query(const std::string& sql, const std::vector<Value>& params = {});
  // The first row of `query`, or nothing when there is none (errors count as none and are logged).
  std::optional<Row> one(const std::string& sql, const std::vector<Value>& params = {});
  // Runs a statement whose rows don't matter; returns the number of rows changed.
  Result<int> exec(const std::string& sql, const std::vector<Value>& params = {});
  // Prepares `sql` once and runs it `n` times, `bind` setting the parameters of run i in place
  // (many rows without a copy of each); stops at the first failure. Run it inside a Tx to make
  // the rows one change.
  Error execEach(const std::string& sql, size_t n,
                 const std::function<void(size_t i, Binder& b)>& bind);
  // Runs one statement and hands each row to `fn` as it is read, without copying it.
  Error scan(const std::string& sql, const std::vector<Value>& params,
             const std::function<void(const Cols& row)>& fn);

  // A transaction that holds the store's lock for its whole life. Rolls back unless commit()
  // succeeded.
  class Tx {
   public:
    explicit Tx(Store& s);
    ~Tx();
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    Error commit();

   private:
    Store& s_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool done_ = false;
  };

 private:
  explicit Store(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::recursive_mutex mu_;
};

}  // namespace quillo::emulator
