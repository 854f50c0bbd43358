#include "storage/snippets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

#include "base/text.h"

namespace vantlecor::storage {

namespace {

constexpr std::string_view kCutMark = "\xE2\x80\xA6";  // U+2026
constexpr std::size_t kMaxHitsPerTerm = 64;
constexpr std::size_t kTermSlots = 64;  // only the first 64 terms score

constexpr std::array<std::string_view, 30> kStopWords = {
    "who",  "whom", "what", "whats", "when", "where", "why", "how", "is", "are", "was", "were", "the",   "and",  "for",
    "does", "did",  "do",   "about", "of",   "to",    "in",  "on",  "my", "me",  "his", "her",  "their", "with", "from",
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_stop_word(std::string_view piece) {
  return std::find(kStopWords.begin(), kStopWords.end(), piece) != kStopWords.end();
}

// The query's terms in query order, repeats kept.
std::vector<std::string> query_terms(std::string_view query) {
  const std::string lowered = base::to_lower(query);
  std::vector<std::string> terms;
  for (std::string_view piece : base::split_at_non_alphanumeric(lowered)) {
    if (base::char_count(piece) >= 2 && !is_stop_word(piece)) terms.emplace_back(piece);
  }
  return terms;
}

// Where the trimmed query first occurs in `text`, compared lower-cased; none for a blank query.
std::optional<std::size_t> first_occurrence(std::string_view text, std::string_view query) {
  const std::string needle = base::to_lower(base::trim_unicode(query));
  if (needle.empty()) return std::nullopt;
  const base::LoweredText lowered(text);
  const std::size_t at = lowered.text().find(needle);
  if (at == std::string::npos) return std::nullopt;
  return lowered.source_offset(at);
}

struct TermHit {
  std::size_t offset;  // in the lowered text
  std::size_t term;
};

}  // namespace

std::optional<std::size_t> query_focus_position(std::string_view text, std::string_view query, std::size_t window) {
  const std::vector<std::string> terms = query_terms(query);
  if (terms.empty()) return std::nullopt;
  const base::LoweredText lowered(text);
  const std::string& haystack = lowered.text();

  std::vector<std::size_t> counts(terms.size(), 0);
  std::vector<TermHit> hits;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    for (std::size_t from = 0; counts[t] < kMaxHitsPerTerm;) {
      const std::size_t at = haystack.find(terms[t], from);
      if (at == std::string::npos) break;
      hits.push_back({at, t});
      ++counts[t];
      from = at + terms[t].size();
    }
  }
  if (hits.empty()) return std::nullopt;
  std::ranges::sort(
      hits, [](const TermHit& a, const TermHit& b) { return std::tie(a.offset, a.term) < std::tie(b.offset, b.term); });

  const std::size_t scored_terms = std::min(terms.size(), kTermSlots);
  std::size_t best_start = hits.front().offset;
  float best_score = 0.0f;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const std::size_t start = hits[i].offset;
    const std::size_t end = window > std::numeric_limits<std::size_t>::max() - start
                                ? std::numeric_limits<std::size_t>::max()
                                : start + window;
    std::uint64_t present = 0;
    for (std::size_t j = i; j < hits.size() && hits[j].offset <= end; ++j) {
      if (hits[j].term < kTermSlots) present |= std::uint64_t{1} << hits[j].term;
    }
    float score = 0.0f;
    for (std::size_t k = 0; k < scored_terms; ++k) {
      if ((present >> k & 1) != 0) score += 1.0f / static_cast<float>(std::max<std::size_t>(counts[k], 1));
    }
    if (score > best_score) {
      best_score = score;
      best_start = start;
    }
  }
  return lowered.source_offset(best_start);
}

std::string snippet_around(std::string_view text, std::size_t offset, std::size_t max_chars) {
  if (max_chars >= base::char_count(text)) return std::string(text);
  std::size_t at = std::min(offset, text.size());
  while (at > 0 && at < text.size() && is_continuation(text[at])) --at;
  const std::size_t lead = max_chars / 3;
  const std::size_t from = base::chars_back(text, at, lead);
  const std::size_t to = at + base::first_chars(text.substr(at), max_chars - lead).size();

  std::string out;
  if (from > 0) out += kCutMark;
  out += text.substr(from, to - from);
  if (to < text.size()) out += kCutMark;
  return out;
}

std::string excerpt_around_query(std::string_view text, std::string_view query, std::size_t max_chars) {
  if (base::char_count(text) <= max_chars) return std::string(text);
  if (const auto at = first_occurrence(text, query)) return excerpt_around_offset(text, *at, max_chars);
  return std::string(base::truncate_utf8(text, max_chars)) + std::string(kCutMark);
}

std::string focused_excerpt(std::string_view text, std::string_view question, std::size_t budget) {
  if (base::char_count(text) <= budget) return std::string(text);
  if (const auto at = query_focus_position(text, question, budget)) return snippet_around(text, *at, budget);
  return excerpt_around_query(text, question, budget);
}

std::string evidence_snippet(std::string_view text, std::string_view focus, std::size_t budget) {
  if (base::char_count(text) <= budget) return std::string(text);
  if (const auto at = query_focus_position(text, focus, budget)) return snippet_around(text, *at, budget);
  if (const auto at = first_occurrence(text, focus)) return snippet_around(text, *at, budget);
  return std::string(base::first_chars(text, budget)) + std::string(kCutMark);
}

}  // namespace vantlecor::storage
