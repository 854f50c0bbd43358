// A database connection and the few statement helpers the storage code shares. Each
// connection is used by one thread at a time (its owner's lock serialises it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vantlecor::storage {

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* raw() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

  // Runs a batch: each statement of the text is prepared and stepped once; rows are ignored.
  base::Status exec(std::string_view sql) const;
  // Rows changed by the most recent statement.
  std::int64_t changes() const;
  // The connection's latest error text (the library's own words).
  base::Error last_error() const;

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement with positional binding (1-based) and column reads (0-based).
class Statement {
 public:
  static base::Result<Statement> prepare(const Connection& conn, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binding never fails on the spot: the first failed bind is kept, and step() returns it
  // without running the statement. reset() forgets it.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, const void* data, std::size_t size);
  Statement& bind_null(int index);
  // The first failed bind since the last step() or reset(), for callers that report a
  // failed binding apart from a failed run.
  base::Status bind_status() const;

  // True when a row is ready, false when the statement is done.
  base::Result<bool> step();
  base::Status reset();

  int column_count() const;
  // True while the last step left a row to read (false after a failed step).
  bool has_row() const;
  bool column_is_null(int col) const;
  int column_type(int col) const;  // the library's type code
  std::int64_t column_int64(int col) const;
  double column_double(int col) const;
  std::string column_text(int col) const;
  std::string column_blob(int col) const;

 private:
  Statement(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  Statement& bound(int index, int rc);
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  std::optional<base::Error> bind_error_;
};

// One value of the first column of the first row, or nullopt when there is no row.
base::Result<std::optional<std::int64_t>> query_int64(const Connection& conn, std::string_view sql);

}  // namespace vantlecor::storage
