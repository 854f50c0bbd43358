// A write statement that names its step: prepared on first use and run again with new values,
// any failure coming back as the step's context text over the database error. Used on one
// connection by the holder of its lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "storage/connection.h"

namespace vantlecor::storage {

// Binds the value, or NULL when it is absent.
template <class T>
Statement& bind_optional(Statement& stmt, int index, const std::optional<T>& value) {
  if (value) return stmt.bind(index, *value);
  return stmt.bind_null(index);
}

class WriteStep {
 public:
  WriteStep(const Connection& conn, std::string_view sql, std::string context)
      : conn_(&conn), sql_(sql), context_(std::move(context)) {}

  // Prepares the statement (the first time), lets `bind` fill it, and steps it once. Returns
  // whether a row came back, so a lookup can read it from statement().
  template <class Bind>
  base::Result<bool> run(Bind&& bind) {
    if (!stmt_) {
      auto prepared = Statement::prepare(*conn_, sql_);
      if (!prepared) return base::fail(base::Error::wrap(context_, std::move(prepared).error()));
      stmt_ = std::move(*prepared);
    } else if (auto st = stmt_->reset(); !st) {
      return base::fail(base::Error::wrap(context_, std::move(st).error()));
    }
    bind(*stmt_);
    auto row = stmt_->step();
    if (!row) return base::fail(base::Error::wrap(context_, std::move(row).error()));
    return *row;
  }

  const Statement& statement() const { return *stmt_; }

 private:
  const Connection* conn_;
  std::string_view sql_;
  std::string context_;
  std::optional<Statement> stmt_;
};

}  // namespace vantlecor::storage
