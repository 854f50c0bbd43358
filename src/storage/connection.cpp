#include "storage/connection.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace vantlecor::storage {

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

base::Error Connection::last_error() const {
  return base::Error(db_ != nullptr ? sqlite3_errmsg(db_) : "no database connection");
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

base::Status Connection::exec(std::string_view sql) const {
  const char* pos = sql.data();
  const char* end = sql.data() + sql.size();
  while (pos < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, pos, static_cast<int>(end - pos), &stmt, &tail) != SQLITE_OK) {
      return base::fail(last_error());
    }
    if (stmt == nullptr) break;  // only white space or comments left
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      base::Error e = last_error();
      sqlite3_finalize(stmt);
      return base::fail(std::move(e));
    }
    sqlite3_finalize(stmt);
    pos = tail;
  }
  return {};
}

base::Result<Statement> Statement::prepare(const Connection& conn, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(conn.raw(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return base::fail(conn.last_error());
  }
  if (stmt == nullptr) return base::fail("empty statement");
  return Statement(stmt, conn.raw());
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}
Statement::Statement(Statement&& o) noexcept
    : stmt_(std::exchange(o.stmt_, nullptr)), db_(o.db_), bind_error_(std::exchange(o.bind_error_, std::nullopt)) {}
Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(o.stmt_, nullptr);
    db_ = o.db_;
    bind_error_ = std::exchange(o.bind_error_, std::nullopt);
  }
  return *this;
}

Statement& Statement::bound(int i, int rc) {
  if (rc != SQLITE_OK && !bind_error_) {
    bind_error_ = base::Error(fmt::format("binding parameter {} failed: {}", i, sqlite3_errstr(rc)));
  }
  return *this;
}

Statement& Statement::bind(int i, std::int64_t v) { return bound(i, sqlite3_bind_int64(stmt_, i, v)); }
Statement& Statement::bind(int i, double v) { return bound(i, sqlite3_bind_double(stmt_, i, v)); }
Statement& Statement::bind(int i, std::string_view t) {
  return bound(i, sqlite3_bind_text64(stmt_, i, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Statement& Statement::bind_blob(int i, const void* data, std::size_t size) {
  return bound(i, sqlite3_bind_blob64(stmt_, i, data, size, SQLITE_TRANSIENT));
}
Statement& Statement::bind_null(int i) { return bound(i, sqlite3_bind_null(stmt_, i)); }

base::Status Statement::bind_status() const {
  if (bind_error_) return base::fail(*bind_error_);
  return {};
}

base::Result<bool> Statement::step() {
  if (bind_error_) return base::fail(*bind_error_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return base::fail(base::Error(sqlite3_errmsg(db_)));
}

base::Status Statement::reset() {
  bind_error_.reset();
  if (sqlite3_reset(stmt_) != SQLITE_OK) return base::fail(base::Error(sqlite3_errmsg(db_)));
  return {};
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
bool Statement::has_row() const { return sqlite3_data_count(stmt_) > 0; }
bool Statement::column_is_null(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
int Statement::column_type(int c) const { return sqlite3_column_type(stmt_, c); }
std::int64_t Statement::column_int64(int c) const { return sqlite3_column_int64(stmt_, c); }
double Statement::column_double(int c) const { return sqlite3_column_double(stmt_, c); }
std::string Statement::column_text(int c) const {
  const auto* p = sqlite3_column_text(stmt_, c);
  return p != nullptr
             ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
             : std::string();
}
std::string Statement::column_blob(int c) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, c));
  return p != nullptr ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c))) : std::string();
}

base::Result<std::optional<std::int64_t>> query_int64(const Connection& conn, std::string_view sql) {
  auto stmt = VTRY(Statement::prepare(conn, sql));
  const bool row = VTRY(stmt.step());
  if (!row) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{stmt.column_int64(0)};
}

}  // namespace vantlecor::storage
