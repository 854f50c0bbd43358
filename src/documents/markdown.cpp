#include "documents/markdown.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "base/text.h"

namespace vantlecor::documents {
namespace {

// A table header or cell: trimmed, each line break as one space and each '|' escaped, so
// the text stays inside its cell of one row.
void append_markdown_cell(std::string& out, std::string_view text) {
  text = base::trim_unicode(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c == '\n') {
      out += ' ';
    } else if (c == '|') {
      out += "\\|";
    } else {
      out += c;
    }
  }
}

// One table line: "|", then " cell |" for each of the first `columns` cells (missing ones
// empty), then a line feed.
void append_markdown_row(std::string& out, const std::vector<std::string>& cells, std::size_t columns) {
  out += '|';
  for (std::size_t i = 0; i < columns; ++i) {
    out += ' ';
    if (i < cells.size()) append_markdown_cell(out, cells[i]);
    out += " |";
  }
  out += '\n';
}

void append_markdown_table(std::string& out, const Table& table) {
  const std::size_t columns = std::max<std::size_t>(table.headers.size(), 1);
  append_markdown_row(out, table.headers, columns);
  out += '|';
  for (std::size_t i = 0; i < columns; ++i) out += " --- |";
  out += '\n';
  for (const auto& row : table.rows) append_markdown_row(out, row, columns);
  out += '\n';
}

std::size_t markdown_heading_marks(std::uint8_t level) {
  if (level <= 1) return 2;
  if (level == 2) return 3;
  return 4;
}

}  // namespace

std::string markdown_text_builder(const DocumentSpec& spec) {
  std::string out = "# ";
  out += base::trim_unicode(spec.title);
  out += "\n\n";
  if (spec.subtitle) {
    const auto subtitle = base::trim_unicode(*spec.subtitle);
    if (!subtitle.empty()) {
      out += '*';
      out += subtitle;
      out += "*\n\n";
    }
  }
  for (const auto& block : spec.blocks) {
    std::visit(
        [&out](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, Heading>) {
            out.append(markdown_heading_marks(b.level), '#');
            out += ' ';
            out += base::trim_unicode(b.text);
            out += "\n\n";
          } else if constexpr (std::is_same_v<T, Paragraph>) {
            out += base::trim_unicode(b.text);
            out += "\n\n";
          } else if constexpr (std::is_same_v<T, Bullets>) {
            for (const auto& item : b.items) {
              out += "- ";
              out += base::trim_unicode(item);
              out += '\n';
            }
            out += '\n';
          } else {
            append_markdown_table(out, b);
          }
        },
        block);
  }
  while (out.size() >= 2 && out.ends_with("\n\n")) out.pop_back();
  return out;
}

}  // namespace vantlecor::documents
