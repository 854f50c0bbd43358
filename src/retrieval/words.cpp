#include "retrieval/words.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/text.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::size_t kMinContentWordBytes = 2;

// Compared after lower-casing; only words of 2 to 5 bytes can be one.
constexpr std::array<std::string_view, 53> kContentStopWords = {
    "an",   "or",   "if",   "is",    "be",    "do",    "of",    "in",    "on",   "at",   "to",   "by",   "as",   "he",
    "we",   "me",   "my",   "the",   "and",   "but",   "are",   "was",   "has",  "had",  "did",  "for",  "you",  "she",
    "who",  "why",  "how",  "any",   "all",   "then",  "else",  "were",  "been", "have", "does", "with", "from", "they",
    "your", "what", "when", "this",  "that",  "some",  "being", "where", "these", "those", "about",
};

bool is_word_joiner(char32_t c) { return c == '-' || c == '.' || c == '@' || c == '_'; }

bool is_content_stop_word(std::string_view word) {
  return word.size() <= 5 && std::find(kContentStopWords.begin(), kContentStopWords.end(), word) != kContentStopWords.end();
}

}  // namespace

std::vector<std::string_view> character_runs(std::string_view text, bool (*inside)(char32_t)) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::vector<std::string_view> runs;
  std::int32_t run_start = -1;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    const bool in_run = c >= 0 && inside(static_cast<char32_t>(c));
    if (in_run && run_start < 0) run_start = start;
    if (!in_run && run_start >= 0) {
      runs.push_back(text.substr(static_cast<std::size_t>(run_start), static_cast<std::size_t>(start - run_start)));
      run_start = -1;
    }
  }
  if (run_start >= 0) runs.push_back(text.substr(static_cast<std::size_t>(run_start)));
  return runs;
}

std::vector<std::string_view> word_runs(std::string_view text) {
  return character_runs(text, [](char32_t c) { return is_word_joiner(c) || base::is_alphanumeric(c); });
}

std::vector<std::string> query_content_words(std::string_view text) {
  std::vector<std::string> words;
  words.reserve(4);
  for (std::string_view run : word_runs(text)) {
    std::string word = base::to_lower(run);
    if (word.size() < kMinContentWordBytes || is_content_stop_word(word)) continue;
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace vantlecor::retrieval
