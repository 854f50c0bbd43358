#include "base/text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace vantlecor::base {

namespace {

int32_t length32(std::string_view text) { return static_cast<int32_t>(text.size()); }

// True when `test` holds for some code point of `text`; an ill-formed sequence is passed as
// a negative value.
template <class Test>
bool any_code_point(std::string_view text, Test&& test) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length32(text);
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (test(c)) return true;
  }
  return false;
}

// `text` lowered into `out` when it is ASCII alone (false, and `out` half written, otherwise),
// eight bytes at a time: a byte from "A" to "Z" gains the 0x20 bit.
bool ascii_lower(std::string_view text, std::string& out) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  out.resize(text.size());
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & kTops) != 0) return false;
    // With every byte below 0x80 no sum carries into the next byte.
    const std::uint64_t from_a = word + kOnes * (0x80 - 'A');      // top bit: byte >= 'A'
    const std::uint64_t past_z = word + kOnes * (0x80 - 'Z' - 1);  // top bit: byte > 'Z'
    word |= ((from_a & ~past_z) & kTops) >> 2;
    std::memcpy(out.data() + at, &word, 8);
  }
  for (; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) return false;
    out[at] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
  }
  return true;
}

// Full lower-casing in the root locale; `edits`, when given, records what was replaced. Text
// of ASCII alone lowers byte for byte to the same length, which is what the root locale does
// with it, and records no edits: every offset maps to itself.
std::string lower_case(std::string_view text, icu::Edits* edits) {
  std::string out;
  if (text.empty()) return out;
  if (ascii_lower(text, out)) return out;
  out.clear();
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out, length32(text));
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), length32(text)), sink, edits, status);
  if (U_FAILURE(status)) throw std::bad_alloc();  // ICU fails here only when out of memory
  return out;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  // The common case, ASCII that is not white space at both ends, needs no decoding.
  auto ascii_solid = [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != ' ' && (c < '\t' || c > '\r'); };
  if (text.empty() || (ascii_solid(text.front()) && ascii_solid(text.back()))) return text;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length32(text);
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, start, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string to_lower(std::string_view text) { return lower_case(text, nullptr); }

std::string nfkc(std::string_view text) {
  const std::string repaired = utf8_lossy(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || normalizer == nullptr) return repaired;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(repaired.size()));
  normalizer->normalizeUTF8(0, icu::StringPiece(repaired.data(), length32(repaired)), sink, nullptr, status);
  return U_FAILURE(status) ? repaired : out;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length32(text);
  std::vector<std::string_view> pieces;
  int32_t piece_start = 0;
  const auto take_piece = [&](int32_t end) {
    if (end > piece_start)
      pieces.push_back(text.substr(static_cast<std::size_t>(piece_start), static_cast<std::size_t>(end - piece_start)));
  };
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) continue;
    take_piece(start);
    piece_start = i;
  }
  take_piece(length);
  return pieces;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  for (std::string_view piece : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out.append(piece);
  }
  return out;
}

namespace {

char ascii_lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  // ASCII runs eight bytes at a time; the decoder checks only what lies between them.
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length32(text);
  for (int32_t i = 0; i < length;) {
    if (i + 8 <= length) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length32(text);
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    // On an ill-formed sequence U8_NEXT steps over exactly its maximal subpart.
    U8_NEXT(s, i, length, c);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t utf16_length(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length32(text);
  std::size_t units = 0;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    units += (c > 0xffff) ? 2 : 1;
  }
  return units;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  return std::string(truncate_utf8(text, max_bytes)) + "\u2026";
}

std::string_view truncate_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the character that was cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

bool contains_bytes(std::string_view text, std::string_view part) {
  return part.empty() || ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count && at < text.size(); ++i) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::size_t char_count(std::string_view text) {
  // Eight bytes at a time: a continuation byte has its top bit set and the next one clear.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  std::size_t continuations = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // One bit a byte, summed into the top byte by a multiplication (no carry: at most 8).
    continuations += static_cast<std::size_t>((((word & ~(word << 1) & kTops) >> 7) * kOnes) >> 56);
  }
  for (; at < text.size(); ++at) continuations += (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  return text.size() - continuations;
}

std::string_view last_bytes_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t start = text.size() - max_bytes;
  // Step forward over continuation bytes to the start of the next character.
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(cp) & U_GC_N_MASK) != 0;
}

std::size_t chars_back(std::string_view text, std::size_t at, std::size_t count) {
  at = std::min(at, text.size());
  for (; count > 0 && at > 0; --count) {
    --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  }
  return at;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::optional<char32_t> code_point_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data() + at);
  const int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, length, c);
  if (c < 0) return std::nullopt;
  return static_cast<char32_t>(c);
}

bool starts_with_alphanumeric(std::string_view text) {
  if (text.empty()) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, length32(text), c);
  return c >= 0 && is_alphanumeric(static_cast<char32_t>(c));
}

bool ends_with_alphanumeric(std::string_view text) {
  if (text.empty()) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = length32(text);
  UChar32 c;
  U8_PREV(s, 0, i, c);
  return c >= 0 && is_alphanumeric(static_cast<char32_t>(c));
}

bool has_alphabetic(std::string_view text) {
  return any_code_point(text, [](UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC); });
}

std::vector<std::string_view> split_at_non_alphanumeric(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = length32(text);
  std::vector<std::string_view> pieces;
  int32_t piece_start = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && is_alphanumeric(static_cast<char32_t>(c))) continue;
    pieces.push_back(text.substr(static_cast<std::size_t>(piece_start), static_cast<std::size_t>(start - piece_start)));
    piece_start = i;
  }
  pieces.push_back(text.substr(static_cast<std::size_t>(piece_start)));
  return pieces;
}

LoweredText::LoweredText(std::string_view source) : source_size_(source.size()) {
  icu::Edits edits;
  lowered_ = lower_case(source, &edits);
  UErrorCode status = U_ZERO_ERROR;
  // The fine iterator reports each replaced character on its own.
  for (auto it = edits.getFineChangesIterator(); it.next(status);) {
    changes_.push_back({static_cast<std::size_t>(it.sourceIndex()), static_cast<std::size_t>(it.oldLength()),
                        static_cast<std::size_t>(it.destinationIndex()), static_cast<std::size_t>(it.newLength())});
  }
}

std::size_t LoweredText::source_offset(std::size_t lowered_offset) const {
  if (lowered_offset >= lowered_.size()) return source_size_;
  // The last change that starts at or before the offset.
  auto after = std::upper_bound(changes_.begin(), changes_.end(), lowered_offset,
                                [](std::size_t at, const Change& c) { return at < c.lowered_start; });
  if (after == changes_.begin()) return lowered_offset;  // only unchanged text before it
  const Change& c = *std::prev(after);
  if (lowered_offset < c.lowered_start + c.lowered_length) return c.source_start;
  // Unchanged text after that change: both texts advance together from its end.
  return c.source_start + c.source_length + (lowered_offset - c.lowered_start - c.lowered_length);
}

}  // namespace vantlecor::base
