// A document the program writes on request: a title, an optional subtitle and an ordered
// body of blocks. Strings are kept exactly as received; trimming, escaping and reading of
// the heading level are the renderers' business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantlecor::documents {

struct Heading {
  std::string text;
  // Any value 0..255 is kept; renderers read 0 as 1 and anything above 3 as 3.
  std::uint8_t level = 1;
};

struct Paragraph {
  std::string text;
};

struct Bullets {
  std::vector<std::string> items;
};

struct Table {
  std::vector<std::string> headers;
  // Rows may hold fewer or more cells than there are headers; renderers pad short rows with
  // empty cells and drop the extra ones.
  std::vector<std::vector<std::string>> rows;
};

// One block of a document body; the alternatives are in this order on purpose (their index
// is the variant's number).
using Block = std::variant<Heading, Paragraph, Bullets, Table>;

struct DocumentSpec {
  std::string title;                    // always rendered, also when empty
  std::optional<std::string> subtitle;  // rendered only when not blank
  std::vector<Block> blocks;
};

}  // namespace vantlecor::documents
