// One sheet's kept rows while a workbook reader streams it: the row limit counted from the
// sheet's first row with a value, repeats kept as counts (never expanded past the limits), and
// the lines written at the end across the sheet's full width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlecor::documents {

// The log target of the workbook readers.
inline constexpr std::string_view kSheetTarget = "vantlecor_desktop_lib::content::document::xlsx";

// A cell with a value (an empty value is never passed): its column, how many columns it
// repeats over, and its text (possibly empty: an error value, a blank string).
struct SheetCell {
  std::uint32_t column;
  std::uint32_t repeat = 1;
  std::string text;
};

class SheetRows {
 public:
  SheetRows(std::string path, std::string sheet) : path_(std::move(path)), sheet_(std::move(sheet)) {}

  // Adds row `index` (repeated `repeat` times) with its valued cells in column order. False once
  // the row limit is reached (the warning is logged then): the reader stops this sheet.
  bool add_row(std::uint64_t index, std::uint64_t repeat, std::vector<SheetCell> cells);
  // The kept lines joined by line feeds; stops adding lines past `budget` bytes.
  std::string text(std::size_t budget) const;
  const std::string& sheet() const { return sheet_; }

 private:
  struct Row {
    std::uint64_t repeat;
    std::vector<SheetCell> cells;
  };
  std::string path_;
  std::string sheet_;
  std::vector<Row> rows_;
  std::optional<std::uint64_t> top_;
  std::uint32_t first_column_ = UINT32_MAX;
  std::uint32_t end_column_ = 0;  // one past the last column with a value
  bool stopped_ = false;
};

}  // namespace vantlecor::documents
