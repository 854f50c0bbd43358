// Short passages of long texts for search results and answer evidence: where a window of a
// text best covers a query's words, and cuts of at most a number of characters around an
// offset or around a query, marked "…" where the text goes on. Pure functions over UTF-8;
// a character is one code point, and every offset they return or cut at lies on a
// character boundary of the text passed in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantlecor::storage {

// The start of the `window`-byte span of `text` that covers the query's terms best: each
// occurrence (up to 64 per term) is a candidate start, scored by the sum over the first 64
// terms found in [start, start + window] of 1 / (that term's occurrences); the earliest wins
// ties. Terms are the lower-cased query's alphanumeric runs of at least two characters, less
// 30 question and filler words. None when there is no term or none occurs. The offset is into
// `text` itself: where lower-casing changed a character's length, it is the start of the
// character that holds the best hit.
std::optional<std::size_t> query_focus_position(std::string_view text, std::string_view query, std::size_t window);

// At most `max_chars` characters of `text` around byte `offset` (a third of the budget
// before it, the rest from it on), with "…" on each side where the text goes on. A text of
// at most `max_chars` characters comes back whole; an offset past the end counts as the end.
std::string snippet_around(std::string_view text, std::size_t offset, std::size_t max_chars);

// The search helpers' name for the same cut.
inline std::string excerpt_around_offset(std::string_view text, std::size_t offset, std::size_t max_chars) {
  return snippet_around(text, offset, max_chars);
}

// A text of at most `max_chars` characters unchanged; else the cut around the first
// case-insensitive (full Unicode) occurrence of the trimmed query; else, for a blank query or
// none found, the text's first `max_chars` bytes cut back to a character boundary, then "…".
std::string excerpt_around_query(std::string_view text, std::string_view query, std::size_t max_chars);

// A passage of at most `budget` characters around the question: the text whole when it is
// that short; else the cut around the `budget`-byte window that best covers the question's
// words; else excerpt_around_query.
std::string focused_excerpt(std::string_view text, std::string_view question, std::size_t budget);

// A passage of about `budget` characters for evidence: the text whole when it is that short;
// else the cut around the `budget`-byte window that best covers the focus text's words; else
// around the first occurrence of the whole focus text; else the first `budget` characters,
// then "…".
std::string evidence_snippet(std::string_view text, std::string_view focus, std::size_t budget);

}  // namespace vantlecor::storage
