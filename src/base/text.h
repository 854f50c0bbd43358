// Unicode-aware text helpers over UTF-8 strings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantlecor::base {

// `text` without the characters of the Unicode White_Space property at either end
// (ASCII blanks, U+00A0, U+2028, U+3000 ...). A view into `text`.
std::string_view trim_unicode(std::string_view text);
// Full Unicode lower-casing (language-neutral; "İ" becomes "i̇", "ΑΣ" becomes "ασ").
// Ill-formed UTF-8 bytes are copied through unchanged.
std::string to_lower(std::string_view text);
// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);
// Length in UTF-16 code units, as a browser counts a string; an ill-formed byte counts as one.
std::size_t utf16_length(std::string_view text);
// The longest prefix of `text` of at most `max_bytes` bytes that does not cut a character.
std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace vantlecor::base
