// Running a search statement to its end with the caller's texts for each way it can fail:
// preparing it, or reading its rows (the library reports query errors while stepping).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "storage/connection.h"

namespace vantlecor::storage {

struct QueryTexts {
  std::string_view prepare;
  std::string_view collect;
};

inline base::Result<Statement> prepare_query(const Connection& conn, std::string_view sql, const QueryTexts& texts) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return base::fail(base::Error::wrap(std::string(texts.prepare), std::move(stmt).error()));
  return std::move(*stmt);
}

// Steps `stmt` to the end, handing each row to `on_row` (which returns a Status: a failed
// row, such as a value of the wrong type, fails the reading).
template <class OnRow>
base::Status collect_rows(Statement& stmt, const QueryTexts& texts, OnRow&& on_row) {
  for (;;) {
    auto row = stmt.step();
    if (!row) return base::fail(base::Error::wrap(std::string(texts.collect), std::move(row).error()));
    if (!*row) return {};
    if (base::Status st = on_row(stmt); !st)
      return base::fail(base::Error::wrap(std::string(texts.collect), std::move(st).error()));
  }
}

}  // namespace vantlecor::storage
