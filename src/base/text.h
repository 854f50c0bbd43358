// Unicode-aware text helpers over UTF-8 strings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlecor::base {

// `text` without the characters of the Unicode White_Space property at either end
// (ASCII blanks, U+00A0, U+2028, U+3000 ...). A view into `text`.
std::string_view trim_unicode(std::string_view text);
// Unicode compatibility composition (NFKC): full-width digits and letters read as ASCII ones,
// ligatures come apart. Ill-formed UTF-8 is repaired as utf8_lossy does first.
std::string nfkc(std::string_view text);
// Full Unicode lower-casing (language-neutral; "İ" becomes "i̇", "ΑΣ" becomes "ασ").
// Ill-formed UTF-8 bytes are copied through unchanged.
std::string to_lower(std::string_view text);
// The pieces of `text` between runs of White_Space characters, empty pieces dropped, joined
// with one space: "  Ada \u00A0 Lovelace\n" reads "Ada Lovelace". Ill-formed bytes are kept.
std::string collapse_white_space(std::string_view text);
// The pieces of `text` between runs of White_Space characters, empty pieces dropped: the words
// of "  Ada \u00A0 Lovelace\n" are "Ada" and "Lovelace". Views into `text`.
std::vector<std::string_view> split_white_space(std::string_view text);
// `text` as well-formed UTF-8: each maximal ill-formed subsequence (the longest run that
// starts a character but cannot be completed, else a single byte) becomes one U+FFFD, so
// "a\xE2\x82b" reads "a\uFFFDb" and "\xC0\xAF" reads "\uFFFD\uFFFD".
std::string utf8_lossy(std::string_view text);
// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t cp);
// ASCII case folding for protocol words (schemes, hosts, header and level names): only the
// letters A-Z change; every other byte, UTF-8 included, is kept as it is.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);
// Length in UTF-16 code units, as a browser counts a string; an ill-formed byte counts as one.
std::size_t utf16_length(std::string_view text);
// The longest prefix of `text` of at most `max_bytes` bytes that does not cut a character.
std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes);
// `text` whole when it has at most `max_bytes` bytes; else truncate_utf8 of it followed by
// "…", for log lines that show the start of a long text.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_bytes);
// The first `count` characters (Unicode scalar values) of `text`; all of it when shorter.
std::string_view first_chars(std::string_view text, std::size_t count);
// Whether `part` occurs in `text`, byte for byte (an empty part always does). Unlike
// std::string_view::find, its cost does not grow with how often part's first byte occurs.
bool contains_bytes(std::string_view text, std::string_view part);
// The number of characters of `text`: bytes that are not UTF-8 continuation bytes.
std::size_t char_count(std::string_view text);
// The byte where the character `count` characters before the one at byte `at` starts (0 when
// fewer lie before); characters counted as char_count counts them.
std::size_t chars_back(std::string_view text, std::size_t at, std::size_t count);
// The longest suffix of `text` of at most `max_bytes` bytes that does not start inside a
// character.
std::string_view last_bytes_utf8(std::string_view text, std::size_t max_bytes);

// A character with the Unicode Alphabetic property or of a Number category (Nd, Nl, No).
bool is_alphanumeric(char32_t c);
// A character of the Unicode White_Space property (tab to carriage return, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);
// The code point of the character that starts at byte `at` of `text`; none for an ill-formed
// sequence or an offset at the end.
std::optional<char32_t> code_point_at(std::string_view text, std::size_t at);
// True when the first (last) character of `text` is alphanumeric as above; false when `text` is
// empty or that character is ill-formed.
bool starts_with_alphanumeric(std::string_view text);
bool ends_with_alphanumeric(std::string_view text);
// True when some character of `text` has the Unicode Alphabetic property.
bool has_alphabetic(std::string_view text);
// The pieces of `text` between characters that are not alphanumeric, empty pieces included
// ("a-b--c" gives "a", "b", "", "c"). An ill-formed byte separates like a symbol.
std::vector<std::string_view> split_at_non_alphanumeric(std::string_view text);

// A text lower-cased as to_lower does, which can take a byte offset in the lowered copy back
// to the text it was made from (lower-casing may change a character's byte length, as "İ"
// and the Kelvin sign do). Immutable once built.
class LoweredText {
 public:
  explicit LoweredText(std::string_view source);

  const std::string& text() const { return lowered_; }
  // The offset in the source of the character that produced byte `lowered_offset` of the
  // lowered text: the start of that source character, so the result never falls inside
  // one. An offset at or past the end gives the source's length.
  std::size_t source_offset(std::size_t lowered_offset) const;

 private:
  // One character that lower-casing replaced: where it starts and how long it is, in the
  // source and in the lowered text. Characters left as they were need no entry.
  struct Change {
    std::size_t source_start, source_length, lowered_start, lowered_length;
  };
  std::string lowered_;
  std::vector<Change> changes_;  // ascending in both texts
  std::size_t source_size_ = 0;
};

}  // namespace vantlecor::base
