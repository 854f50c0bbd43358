#include "capture/uia/arrange_rows.h"

#include <algorithm>
#include <string_view>

#include "capture/uia/text_limits.h"

namespace vantlecor::capture::uia {
namespace {

// Items grouped into rows, each row's items in order of their left edge.
std::vector<std::vector<WalkItem>> rows_group(std::vector<WalkItem> items) {
  std::ranges::stable_sort(
      items, [](const WalkItem& a, const WalkItem& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
  std::vector<std::vector<WalkItem>> rows;
  std::int32_t row_top = 0;
  std::int32_t row_bottom = 0;
  for (auto& item : items) {
    const std::int32_t centre = (item.top + item.bottom) / 2;
    if (rows.empty() || centre < row_top || centre > row_bottom) {
      rows.emplace_back();
      row_top = item.top;
      row_bottom = item.bottom;
    } else {
      row_bottom = std::max(row_bottom, item.bottom);
    }
    rows.back().push_back(std::move(item));
  }
  for (auto& row : rows) {
    std::ranges::stable_sort(row, [](const WalkItem& a, const WalkItem& b) { return a.left < b.left; });
  }
  return rows;
}

// Writes one row; false when the limit stopped the writing.
bool rows_write(std::string& out, const std::vector<WalkItem>& row) {
  const std::string* previous = nullptr;
  for (const auto& item : row) {
    if (previous != nullptr && item.text == *previous) continue;
    if (previous != nullptr) {
      if (out.size() > kArrangedMaxBytes - 1) return false;
      if (!out.ends_with('\n')) out += '\t';
      if (out.size() >= kArrangedMaxBytes) return false;
    }
    if (!append_within(out, item.text, kArrangedMaxBytes)) return false;
    previous = &item.text;
  }
  return true;
}

}  // namespace

std::string arrange_rows(std::vector<WalkItem> items) {
  std::string out;
  if (items.empty()) return out;
  for (const auto& row : rows_group(std::move(items))) {
    if (out.size() > kArrangedMaxBytes - 1) break;
    if (!out.empty()) out += '\n';
    if (!rows_write(out, row)) break;
  }
  return out;
}

}  // namespace vantlecor::capture::uia
