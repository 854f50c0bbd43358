// Encoding a text with the rules of a loaded tokenizer file.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>

#include "base/text.h"
#include "embedding/tokenizer_impl.h"

namespace vantlecor::embedding {

namespace {

void tokenizer_append_utf8(std::string& out, UChar32 c) {
  char buf[4];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), n, 4, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

// The code points of well-formed UTF-8 `text`.
std::u32string tokenizer_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0) out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// The reference implementation reads general categories from Unicode 8.0 tables, and the
// stored vectors depend on its ids: a control, format, punctuation or nonspacing-mark
// character assigned later is an ordinary character to it (U+2E43, a dash of 9.0, does not
// split a word; U+0890, a format character of 14.0, is not removed).
bool in_category_tables(UChar32 c) {
  if (c < 0x80) return true;
  UVersionInfo age;
  u_charAge(c, age);
  return age[0] < 8 || (age[0] == 8 && age[1] == 0 && age[2] == 0);
}

// One of the categories `mask` (U_GC_*_MASK) as the reference's tables have it.
bool in_categories(UChar32 c, std::uint32_t mask) { return (U_GET_GC_MASK(c) & mask) != 0 && in_category_tables(c); }

bool is_bert_white_space(UChar32 c) { return c == '\t' || c == '\n' || c == '\r' || u_isUWhiteSpace(c); }

// Control, format, private-use and surrogate characters; tab, line feed and carriage return
// are white space instead. Unassigned characters are kept, as the reference keeps them.
bool is_bert_control(UChar32 c) {
  if (c == '\t' || c == '\n' || c == '\r') return false;
  return in_categories(c, U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CO_MASK | U_GC_CS_MASK);
}

// The CJK ideograph blocks the BERT normaliser sets apart with blanks.
bool is_cjk_ideograph(UChar32 c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
         (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B920 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool is_bert_punctuation(UChar32 c) {
  if (c < 0x80) return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
  return in_categories(c, U_GC_P_MASK);
}

// Canonical decomposition, then every nonspacing mark dropped.
std::u32string strip_accents(const std::u32string& text) {
  if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0xC0; })) return text;
  std::u16string utf16;
  utf16.reserve(text.size() + 8);
  for (char32_t c : text) {
    if (c <= 0xFFFF) {
      utf16.push_back(static_cast<char16_t>(c));
    } else {
      utf16.push_back(static_cast<char16_t>(U16_LEAD(c)));
      utf16.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  std::u16string decomposed(utf16.size() * 3 + 16, u'\0');
  std::int32_t n = 0;
  if (U_SUCCESS(status)) {
    n = unorm2_normalize(nfd, utf16.data(), static_cast<std::int32_t>(utf16.size()), decomposed.data(),
                         static_cast<std::int32_t>(decomposed.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      decomposed.assign(static_cast<std::size_t>(n), u'\0');
      n = unorm2_normalize(nfd, utf16.data(), static_cast<std::int32_t>(utf16.size()), decomposed.data(), n, &status);
    }
  }
  if (U_FAILURE(status)) return text;  // the NFD data ships with ICU itself
  std::u32string out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(decomposed.data(), i, n, c);
    if (!in_categories(c, U_GC_MN_MASK)) out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace

std::string bert_normalize(const BertNormalizerRules& rules, std::string_view text) {
  const std::u32string source = tokenizer_code_points(text);
  std::u32string cleaned;
  cleaned.reserve(source.size());
  for (char32_t ch : source) {
    auto c = static_cast<UChar32>(ch);
    if (rules.clean_text) {
      if (c == 0 || c == 0xFFFD || is_bert_control(c)) continue;
      if (is_bert_white_space(c)) c = ' ';
    }
    if (rules.handle_chinese_chars && is_cjk_ideograph(c)) {
      cleaned.push_back(U' ');
      cleaned.push_back(static_cast<char32_t>(c));
      cleaned.push_back(U' ');
    } else {
      cleaned.push_back(static_cast<char32_t>(c));
    }
  }
  if (rules.strip_accents) cleaned = strip_accents(cleaned);
  std::string out;
  out.reserve(cleaned.size());
  for (char32_t ch : cleaned) {
    auto c = static_cast<UChar32>(ch);
    if (rules.lowercase) {
      // Full lower-casing of one code point without context: the one unconditional mapping
      // to two characters is U+0130; Greek capital sigma always becomes U+03C3.
      if (c == 0x130) {
        out += 'i';
        tokenizer_append_utf8(out, 0x307);
        continue;
      }
      c = c < 0x80 ? static_cast<UChar32>(c >= 'A' && c <= 'Z' ? c + 32 : c) : u_tolower(c);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      tokenizer_append_utf8(out, c);
    }
  }
  return out;
}

namespace {

bool is_word_character(UChar32 c) { return c == '_' || base::is_alphanumeric(static_cast<char32_t>(c)); }

bool added_ends_with_word(std::string_view text) {
  if (text.empty()) return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(text.size());
  UChar32 c;
  U8_PREV(s, 0, i, c);
  return c >= 0 && is_word_character(c);
}

bool added_starts_with_word(std::string_view text) {
  if (text.empty()) return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(s, i, static_cast<std::int32_t>(text.size()), c);
  return c >= 0 && is_word_character(c);
}

// Bytes of white space at the end of `text`.
std::size_t trailing_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(text.size());
  while (i > 0) {
    std::int32_t before = i;
    UChar32 c;
    U8_PREV(s, 0, before, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = before;
  }
  return text.size() - static_cast<std::size_t>(i);
}

// Bytes of white space at the start of `text`.
std::size_t leading_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t next = i;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  return static_cast<std::size_t>(i);
}

}  // namespace

base::Status split_added_tokens(std::string_view text, const std::vector<AddedToken>& tokens,
                                const std::function<base::Status(std::string_view)>& on_text,
                                const std::function<void(std::uint32_t)>& on_token) {
  if (tokens.empty()) return text.empty() ? base::Status{} : on_text(text);
  bool first_byte[256] = {};
  for (const AddedToken& t : tokens) first_byte[static_cast<std::uint8_t>(t.content[0])] = true;
  std::size_t emitted = 0;  // text before this offset has been handed on
  std::size_t search = 0;   // the next match may start here
  while (search < text.size()) {
    // The leftmost match, the longest of those starting there.
    std::size_t start = text.size();
    const AddedToken* match = nullptr;
    for (std::size_t i = search; i < text.size() && match == nullptr; ++i) {
      if (!first_byte[static_cast<std::uint8_t>(text[i])]) continue;
      for (const AddedToken& t : tokens) {
        if (text.compare(i, t.content.size(), t.content) == 0 &&
            (match == nullptr || t.content.size() > match->content.size())) {
          match = &t;
          start = i;
        }
      }
    }
    if (match == nullptr) break;
    std::size_t stop = start + match->content.size();
    search = stop;
    if (match->single_word) {
      const bool space_before = start == 0 || !added_ends_with_word(text.substr(0, start));
      const bool space_after = stop == text.size() || !added_starts_with_word(text.substr(stop));
      if (!space_before || !space_after) continue;
    }
    if (match->lstrip) start = std::max(start - trailing_white_space(text.substr(0, start)), emitted);
    if (match->rstrip) stop += leading_white_space(text.substr(stop));
    if (emitted < start) VTRY(on_text(text.substr(emitted, start - emitted)));
    on_token(match->id);
    emitted = stop;
  }
  if (emitted < text.size()) VTRY(on_text(text.substr(emitted)));
  return {};
}

base::Status TokenizerImpl::word_piece(std::string_view word, std::vector<std::uint32_t>& ids) const {
  const auto unknown = [&]() -> base::Status {
    auto it = vocab.find(unk_token);
    if (it == vocab.end()) return base::fail("WordPiece error: Missing " + unk_token + " token from the vocabulary");
    ids.push_back(it->second);
    return {};
  };
  if (base::char_count(word) > max_input_chars_per_word) return unknown();
  const std::size_t before = ids.size();
  std::string piece;
  std::size_t start = 0;
  while (start < word.size()) {
    std::size_t end = word.size();
    bool found = false;
    while (start < end) {
      piece.clear();
      if (start > 0) piece += subword_prefix;
      piece.append(word.substr(start, end - start));
      if (auto it = vocab.find(piece); it != vocab.end()) {
        ids.push_back(it->second);
        found = true;
        break;
      }
      // One character shorter.
      --end;
      while (end > start && (static_cast<std::uint8_t>(word[end]) & 0xC0) == 0x80) --end;
    }
    if (!found) {
      ids.resize(before);
      return unknown();
    }
    start = end;
  }
  return {};
}

base::Status TokenizerImpl::encode_words(std::string_view normalized, std::vector<std::uint32_t>& ids) const {
  if (!bert_pre_tokenizer) return normalized.empty() ? base::Status{} : word_piece(normalized, ids);
  const auto* s = reinterpret_cast<const std::uint8_t*>(normalized.data());
  const auto length = static_cast<std::int32_t>(normalized.size());
  std::int32_t word_start = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    const bool blank = c >= 0 && u_isUWhiteSpace(c);
    const bool punct = c >= 0 && is_bert_punctuation(c);
    if (!blank && !punct) continue;
    if (word_start < at) {
      VTRY(word_piece(
          normalized.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(at - word_start)), ids));
    }
    if (punct) VTRY(word_piece(normalized.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)), ids));
    word_start = i;
  }
  if (word_start < length) VTRY(word_piece(normalized.substr(static_cast<std::size_t>(word_start)), ids));
  return {};
}

base::Status TokenizerImpl::encode_piece(std::string_view piece, std::vector<std::uint32_t>& ids) const {
  const std::string normalized = normalizer ? bert_normalize(*normalizer, piece) : std::string(piece);
  if (normalized_tokens.empty()) return encode_words(normalized, ids);
  return split_added_tokens(
      normalized, normalized_tokens, [&](std::string_view text) { return encode_words(text, ids); },
      [&](std::uint32_t id) { ids.push_back(id); });
}

base::Result<Encoding> TokenizerImpl::encode(std::string_view text) const {
  std::string repaired;
  if (!base::is_valid_utf8(text)) {
    repaired = base::utf8_lossy(text);
    text = repaired;
  }
  std::vector<std::uint32_t> sequence;
  auto split = split_added_tokens(
      text, raw_tokens, [&](std::string_view piece) { return encode_piece(piece, sequence); },
      [&](std::uint32_t id) { sequence.push_back(id); });
  if (!split) return base::fail(split.error());

  if (truncation) {
    // Room is left for the template's own tokens.
    const std::size_t keep = truncation->max_length > template_added ? truncation->max_length - template_added : 0;
    if (sequence.size() > keep) {
      if (truncation->from_left) {
        sequence.erase(sequence.begin(), sequence.end() - static_cast<std::ptrdiff_t>(keep));
      } else {
        sequence.resize(keep);
      }
    }
  }

  Encoding out;
  out.ids.reserve(sequence.size() + template_added);
  for (const TemplatePiece& piece : single_template) {
    const auto& add = piece.sequence ? sequence : piece.ids;
    out.ids.insert(out.ids.end(), add.begin(), add.end());
  }
  out.attention_mask.assign(out.ids.size(), 1);

  if (padding) {
    std::size_t target = padding->fixed.value_or(out.ids.size());
    if (padding->multiple > 0 && target % padding->multiple != 0)
      target += padding->multiple - target % padding->multiple;
    if (target > out.ids.size()) {
      const std::size_t extra = target - out.ids.size();
      const auto at = padding->on_left ? 0 : out.ids.size();
      out.ids.insert(out.ids.begin() + static_cast<std::ptrdiff_t>(at), extra, padding->pad_id);
      out.attention_mask.insert(out.attention_mask.begin() + static_cast<std::ptrdiff_t>(at), extra, 0);
    }
  }
  return out;
}

}  // namespace vantlecor::embedding
