#include "storage/query_rows.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace vantlecor::storage {

std::string escape_like(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

base::Status expect_column(const Statement& stmt, int col, int type) {
  if (stmt.column_type(col) == type) return {};
  return base::fail(fmt::format("invalid column type at index {}", col));
}

base::Result<std::string> text_column(const Statement& stmt, int col) {
  VTRY(expect_column(stmt, col, SQLITE_TEXT));
  return stmt.column_text(col);
}

base::Result<std::optional<std::string>> optional_text_column(const Statement& stmt, int col) {
  if (stmt.column_is_null(col)) return std::optional<std::string>{};
  return std::optional<std::string>{VTRY(text_column(stmt, col))};
}

base::Result<std::int64_t> int64_column(const Statement& stmt, int col) {
  VTRY(expect_column(stmt, col, SQLITE_INTEGER));
  return stmt.column_int64(col);
}

base::Result<std::optional<std::int64_t>> optional_int64_column(const Statement& stmt, int col) {
  if (stmt.column_is_null(col)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{VTRY(int64_column(stmt, col))};
}

base::Result<double> real_column(const Statement& stmt, int col) {
  if (stmt.column_type(col) == SQLITE_INTEGER) return static_cast<double>(stmt.column_int64(col));
  VTRY(expect_column(stmt, col, SQLITE_FLOAT));
  return stmt.column_double(col);
}

base::Result<std::optional<std::string>> optional_blob_column(const Statement& stmt, int col) {
  if (stmt.column_is_null(col)) return std::optional<std::string>{};
  VTRY(expect_column(stmt, col, SQLITE_BLOB));
  return std::optional<std::string>{stmt.column_blob(col)};
}

base::Result<std::optional<std::tuple<std::string, std::string, std::int64_t>>> read_text_text_int_row(
    Statement& rows) {
  using Row = std::tuple<std::string, std::string, std::int64_t>;
  if (!VTRY(rows.step())) return std::optional<Row>{};
  auto first = VTRY(text_column(rows, 0));
  auto second = VTRY(text_column(rows, 1));
  const auto third = VTRY(int64_column(rows, 2));
  return std::optional<Row>{Row{std::move(first), std::move(second), third}};
}

}  // namespace vantlecor::storage
