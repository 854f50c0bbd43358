#include "documents/sheet_rows.h"

#include "base/log.h"
#include "documents/sheet.h"

namespace vantlecor::documents {
bool SheetRows::add_row(std::uint64_t index, std::uint64_t repeat, std::vector<SheetCell> cells) {
  if (stopped_) return false;
  // Columns past the limit are dropped, repeats cut at it.
  std::erase_if(cells, [](const SheetCell& c) { return c.column >= kSheetColumnLimit || c.repeat == 0; });
  if (cells.empty() || repeat == 0) return true;
  for (auto& c : cells) c.repeat = std::min(c.repeat, kSheetColumnLimit - c.column);
  if (!top_) top_ = index;
  if (index < *top_) return true;  // rows out of order above the first one are not the range's
  const std::uint64_t end = *top_ + kSheetRowLimit;
  bool over = false;
  if (index >= end) {
    over = true;
  } else if (repeat > end - index) {
    repeat = end - index;
    over = true;
  }
  if (!over || index < end) {
    first_column_ = std::min(first_column_, cells.front().column);
    end_column_ = std::max(end_column_, cells.back().column + cells.back().repeat);
    if (index < end) rows_.push_back({repeat, std::move(cells)});
  }
  if (over) {
    log::warn(kSheetTarget, "sheet truncated at row limit",
              {log::text("path", path_), log::text("sheet", sheet_), log::display("limit", kSheetRowLimit)});
    stopped_ = true;
    return false;
  }
  return true;
}

std::string SheetRows::text(std::size_t budget) const {
  std::string out;
  std::string line;
  for (const Row& row : rows_) {
    line.clear();
    bool any_text = false;
    std::uint32_t column = first_column_;
    for (const SheetCell& cell : row.cells) {
      for (; column < cell.column; ++column) line.push_back('\t');
      for (std::uint32_t k = 0; k < cell.repeat; ++k, ++column) {
        line.append(cell.text);
        if (column + 1 < end_column_) line.push_back('\t');
      }
      any_text = any_text || !cell.text.empty();
    }
    if (!any_text) continue;  // every cell text empty: the row is dropped
    for (; column + 1 < end_column_; ++column) line.push_back('\t');
    for (std::uint64_t k = 0; k < row.repeat && out.size() <= budget; ++k) {
      if (!out.empty()) out.push_back('\n');
      out += line;
    }
    if (out.size() > budget) break;
  }
  return out;
}

}  // namespace vantlecor::documents
