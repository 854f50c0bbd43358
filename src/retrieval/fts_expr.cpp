#include "retrieval/fts_expr.h"

#include <algorithm>

#include "base/text.h"
#include "retrieval/words.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::size_t kMinTokenBytes = 2;
constexpr std::size_t kExactUpToChars = 6;
constexpr std::string_view kOr = " OR ";

}  // namespace

std::string fts_or_query(std::string_view question) {
  std::string out;
  for (std::string_view run : word_runs(question)) {
    if (run.size() < kMinTokenBytes) continue;
    std::string token = base::to_lower(run);
    std::erase(token, '"');
    if (!out.empty()) out += kOr;
    out += '"';
    out += token;
    out += '"';
    if (base::char_count(token) > kExactUpToChars) out += '*';
  }
  return out.empty() ? std::string(kFtsEmptyQuerySentinel) : out;
}

std::string fts_trigram_phrase(std::string_view question) {
  std::string kept;
  kept.reserve(question.size());
  for (const char c : question) {
    if (c != '"' && c != '*') kept += c;
  }
  const std::string_view trimmed = base::trim_unicode(kept);
  if (trimmed.empty()) return std::string(kFtsEmptyQuerySentinel);
  std::string out;
  out.reserve(trimmed.size() + 2);
  out += '"';
  out += trimmed;
  out += '"';
  return out;
}

}  // namespace vantlecor::retrieval
