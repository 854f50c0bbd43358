#include "answers/no_record.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "answers/question_words.h"
#include "base/regex.h"
#include "base/text.h"

namespace vantlecor::answers {

namespace {

// What a short answer says when it already admits there is nothing, in matching form.
constexpr std::string_view kNoRecordPhrases[] = {
    "no record",     "don t have any record", "don t have a record", "don t have any", "i don t have",
    "don t see",     "couldn t find",         "could not find",      "no information", "nothing on file"};
constexpr std::size_t kShortAnswerChars = 320;
constexpr std::size_t kTestedQuoteWords = 4;

const base::Regex& dollar_amount_regex() {
  static const base::Regex regex("dollar amount", R"(\$\s?(\d[\d,]*(?:\.\d{1,2})?))");
  return regex;
}

const base::Regex& context_overflow_regex() {
  static const base::Regex regex(
      "context overflow", R"(request \((\d+) tokens?\) exceeds the available context size \((\d+) tokens?\))");
  return regex;
}

bool is_quote(char32_t c) { return c == U'"' || c == U'\u201C' || c == U'\u201D'; }

// The amount in cents of one match's digits ("1,200.5" is 120050); none when it overflows or
// holds a digit of another script.
std::optional<std::int64_t> cents(std::string_view matched) {
  const auto digit = [](char c) { return c >= '0' && c <= '9' ? std::optional<int>(c - '0') : std::nullopt; };
  std::int64_t whole = 0;
  std::size_t i = 0;
  for (; i < matched.size() && matched[i] != '.'; ++i) {
    if (matched[i] == ',') continue;
    const auto d = digit(matched[i]);
    if (!d || __builtin_mul_overflow(whole, 10, &whole) || __builtin_add_overflow(whole, *d, &whole))
      return std::nullopt;
  }
  std::int64_t fraction = 0;
  int scale = 10;
  for (++i; i < matched.size(); ++i, scale /= 10) {
    const auto d = digit(matched[i]);
    if (!d) return std::nullopt;
    fraction += *d * scale;
  }
  std::int64_t value = 0;
  if (__builtin_mul_overflow(whole, 100, &value) || __builtin_add_overflow(value, fraction, &value))
    return std::nullopt;
  return value;
}

// What reading an amount by hand at one "$" found: no amount, the digits of one, or a character
// past ASCII where the pattern's Unicode spaces and digits could take part (the pattern decides).
struct HandAmount {
  enum class Kind { none, digits, unsure } kind = Kind::none;
  std::string_view digits;
};

// The dollar-amount pattern ("$", one optional space, digits and commas, an optional "." with
// one or two digits) read by hand at `text[dollar]` == '$', for ASCII text.
HandAmount hand_amount(std::string_view text, std::size_t dollar) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto is_digit = [](unsigned c) { return c >= '0' && c <= '9'; };
  const auto is_space = [](unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const HandAmount unsure{HandAmount::Kind::unsure, {}};
  std::size_t i = dollar + 1;
  if (byte(i) >= 0x80) return unsure;
  if (is_space(byte(i))) ++i;
  if (byte(i) >= 0x80) return unsure;
  if (!is_digit(byte(i))) return {};
  const std::size_t begin = i;
  while (is_digit(byte(i)) || byte(i) == ',') ++i;
  if (byte(i) >= 0x80) return unsure;
  if (byte(i) == '.') {
    if (byte(i + 1) >= 0x80) return unsure;
    if (is_digit(byte(i + 1))) {
      i += 2;
      if (byte(i) >= 0x80) return unsure;
      if (is_digit(byte(i))) ++i;
    }
  }
  return {HandAmount::Kind::digits, text.substr(begin, i - begin)};
}

std::size_t word_count(std::string_view matching_form) {
  if (matching_form.empty()) return 0;
  std::size_t words = 1;
  for (const char c : matching_form) words += c == ' ' ? 1 : 0;
  return words;
}

}  // namespace

std::string normalize_match_text(std::string_view text) {
  // Letters and digits kept, other runs collapsed to one space. ASCII is lowered as it is copied;
  // text with other letters is lowered once at the end, with the full Unicode mapping.
  std::string kept;
  kept.reserve(text.size());
  bool gap = false;
  bool other_letters = false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    char lowered = 0;
    bool alnum = false;
    if (s[i] < 0x80) {
      const char c = static_cast<char>(s[i++]);
      alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      lowered = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    } else {
      UChar32 c = 0;
      U8_NEXT(s, i, length, c);
      alnum = c >= 0 && base::is_alphanumeric(static_cast<char32_t>(c));
    }
    if (!alnum) {
      gap = true;
      continue;
    }
    if (gap && !kept.empty()) kept.push_back(' ');
    gap = false;
    if (lowered != 0) {
      kept.push_back(lowered);
    } else {
      other_letters = true;
      kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return other_letters ? base::to_lower(kept) : kept;
}

std::vector<std::string> answer_quoted_spans(std::string_view text) {
  std::vector<std::string> spans;
  std::string current;
  bool inside = false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && is_quote(static_cast<char32_t>(c))) {
      if (inside) spans.push_back(std::exchange(current, {}));
      inside = !inside;
    } else if (inside) {
      current.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return spans;
}

std::vector<std::int64_t> answer_dollar_amounts(std::string_view text) {
  // Read by hand at each "$": a 64 KiB evidence text costs a byte search, not a pattern match at
  // every position.
  std::vector<std::int64_t> amounts;
  for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
    HandAmount found = hand_amount(text, at);
    if (found.kind == HandAmount::Kind::unsure) {
      const auto match = dollar_amount_regex().find(text, at);
      found = match && match->whole.begin == at ? HandAmount{HandAmount::Kind::digits, match->group(text, 1)}
                                                : HandAmount{};
    }
    if (found.kind != HandAmount::Kind::digits) continue;
    if (const auto value = cents(found.digits)) amounts.push_back(*value);
    at = static_cast<std::size_t>(found.digits.data() + found.digits.size() - text.data()) - 1;
  }
  return amounts;
}

std::string no_record_reply(std::string_view question) {
  const std::vector<std::string> names = extract_capitalized_entities(question);
  if (names.empty()) return "I don't have any record of that in your data.";
  std::string reply = "I don't have any record of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) reply += ' ';
    reply += names[i];
  }
  return reply + " in your data.";
}

std::optional<std::string> no_record_check(std::string_view answer, const std::vector<std::string_view>& evidence,
                                           std::string_view question) {
  if (evidence.empty() || base::trim_unicode(answer).empty()) return std::nullopt;
  const std::string said = normalize_match_text(answer);
  if (base::char_count(said) <= kShortAnswerChars) {
    for (const std::string_view phrase : kNoRecordPhrases) {
      if (said.find(phrase) != std::string::npos) return std::nullopt;
    }
  }
  // The evidence as one text, its chunks a line apart; one chunk is read where it lies.
  std::string joined;
  if (evidence.size() > 1) {
    for (std::size_t i = 0; i < evidence.size(); ++i) {
      if (i > 0) joined.push_back('\n');
      joined.append(evidence[i]);
    }
  }
  const std::string_view raw = evidence.size() > 1 ? std::string_view(joined) : evidence.front();
  const std::string found = normalize_match_text(raw);
  for (const std::string& span : answer_quoted_spans(answer)) {
    const std::string quote = normalize_match_text(span);
    if (word_count(quote) >= kTestedQuoteWords && !base::contains_bytes(found, quote))
      return no_record_reply(question);
  }
  const std::vector<std::string> names = extract_capitalized_entities(question);
  if (!names.empty() && std::ranges::none_of(names, [&](const std::string& name) {
        return base::contains_bytes(found, normalize_match_text(name));
      })) {
    return no_record_reply(question);
  }
  const std::vector<std::int64_t> amounts = answer_dollar_amounts(answer);
  if (amounts.empty()) return std::nullopt;
  const std::vector<std::int64_t> evidence_amounts = answer_dollar_amounts(raw);
  const std::unordered_set<std::int64_t> known(evidence_amounts.begin(), evidence_amounts.end());
  if (std::ranges::any_of(amounts, [&](std::int64_t a) { return !known.contains(a); })) return no_record_reply(question);
  return std::nullopt;
}

std::optional<std::string> context_overflow_message(std::string_view error_text) {
  const auto match = context_overflow_regex().find(error_text);
  if (!match) return std::nullopt;
  return "This question needed about " + std::string(match->group(error_text, 1)) +
         " tokens, but your server only has " + std::string(match->group(error_text, 2)) +
         " loaded. Lower \"Context window\" in Settings → AI → Use your own model to match what your server "
         "actually has loaded, or increase your server's context length and reload the model.";
}

}  // namespace vantlecor::answers
