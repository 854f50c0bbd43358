// Running a read statement to its end with the caller's texts for each way it can fail:
// preparing it, starting it (its first step, where the library reports query errors), and
// reading its rows; and the strict column reads the listings share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/result.h"
#include "storage/connection.h"
#include "storage/database.h"

namespace vantlecor::storage {

struct QueryTexts {
  std::string_view prepare;
  std::string_view collect;
  std::string_view query = {};  // a failed first step; empty: the collect text
  std::string_view bind = {};   // a failed binding, told apart from a failed run; empty: as the first step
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
  for (bool first = true;; first = false) {
    auto row = stmt.step();
    if (!row) {
      const std::string_view text = first && !texts.query.empty() ? texts.query : texts.collect;
      return base::fail(base::Error::wrap(std::string(text), std::move(row).error()));
    }
    if (!*row) return {};
    if (base::Status st = on_row(stmt); !st)
      return base::fail(base::Error::wrap(std::string(texts.collect), std::move(st).error()));
  }
}

// Every row read by `read_row` (returning Result<Row>) into a list; no partial list on failure.
template <class Row, class ReadRow>
base::Result<std::vector<Row>> collect_all(Statement& stmt, const QueryTexts& texts, ReadRow&& read_row) {
  std::vector<Row> rows;
  VTRY(collect_rows(stmt, texts, [&](const Statement& s) -> base::Status {
    rows.push_back(VTRY(read_row(s)));
    return {};
  }));
  return rows;
}

// The whole listing of one statement: prepared with `sql`, bound by `bind(Statement&)`, every
// row read by `read_row`; on the caller's connection (read_all_on) or on a borrowed read
// connection (read_all), whose own error (a poisoned lock) comes back unchanged.
template <class Row, class Bind, class ReadRow>
base::Result<std::vector<Row>> read_all_on(const Connection& conn, std::string_view sql, const QueryTexts& texts,
                                           Bind&& bind, ReadRow&& read_row) {
  auto stmt = VTRY(prepare_query(conn, sql, texts));
  bind(stmt);
  if (!texts.bind.empty()) {
    if (auto bound = stmt.bind_status(); !bound)
      return base::fail(base::Error::wrap(std::string(texts.bind), std::move(bound).error()));
  }
  return collect_all<Row>(stmt, texts, std::forward<ReadRow>(read_row));
}
template <class Row, class Bind, class ReadRow>
base::Result<std::vector<Row>> read_all(Storage& storage, std::string_view sql, const QueryTexts& texts, Bind&& bind,
                                        ReadRow&& read_row) {
  auto conn = VTRY(storage_read_conn(storage));
  return read_all_on<Row>(*conn, sql, texts, std::forward<Bind>(bind), std::forward<ReadRow>(read_row));
}

// Binds the text, or NULL when absent.
// `text` as a LIKE pattern piece that matches it literally under ESCAPE '\\': the backslash,
// "%" and "_" each get a backslash before them. Every pattern built from stored or received
// text goes through here, unless its search is meant to take wildcards.
std::string escape_like(std::string_view text);

inline void bind_optional_text(Statement& stmt, int index, const std::optional<std::string>& text) {
  if (text) {
    stmt.bind(index, *text);
  } else {
    stmt.bind_null(index);
  }
}

// NULL as none, else the value as text whatever type is stored.
inline std::optional<std::string> nullable_text(const Statement& stmt, int col) {
  if (stmt.column_is_null(col)) return std::nullopt;
  return stmt.column_text(col);
}

// A column that must hold a value of `type` (a library type code); else "invalid column
// type at index N".
base::Status expect_column(const Statement& stmt, int col, int type);
// A column that must hold text (not NULL, a number or a blob).
base::Result<std::string> text_column(const Statement& stmt, int col);
// NULL as none, else a column that must hold text.
base::Result<std::optional<std::string>> optional_text_column(const Statement& stmt, int col);

// A column that must hold an integer (not NULL, a real, text or a blob).
base::Result<std::int64_t> int64_column(const Statement& stmt, int col);
// NULL as none, else a column that must hold an integer.
base::Result<std::optional<std::int64_t>> optional_int64_column(const Statement& stmt, int col);
// A column that must hold a number (a real, or an integer widened).
base::Result<double> real_column(const Statement& stmt, int col);
// NULL as none, else a column that must hold a blob.
base::Result<std::optional<std::string>> optional_blob_column(const Statement& stmt, int col);

// Steps `rows` to its next row and reads it as (text, text, integer) from columns 0 to 2;
// none at the end of the rows.
base::Result<std::optional<std::tuple<std::string, std::string, std::int64_t>>> read_text_text_int_row(Statement& rows);

// Columns 0 .. N-1, each of which must hold text; the first that does not fails the read.
template <std::size_t N>
base::Result<std::array<std::string, N>> text_columns(const Statement& stmt) {
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = VTRY(text_column(stmt, static_cast<int>(i)));
  return out;
}

}  // namespace vantlecor::storage
