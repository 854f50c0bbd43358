#include "retrieval/weights.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"

namespace vantlecor::retrieval {

namespace {

struct PredicateWeight {
  std::string_view predicate;
  float weight;
};

constexpr float kOtherPredicateWeight = 0.8f;
constexpr std::array<PredicateWeight, 15> kPredicateWeights = {{
    {"owes", 1.5f},     {"promised", 1.5f},   {"requested", 1.5f},  {"needs_from", 1.5f}, {"committed_to", 1.5f},
    {"blocking", 1.2f}, {"blocked_by", 1.2f}, {"is_client_of", 1.2f}, {"manages", 1.0f},  {"works_at", 1.0f},
    {"works_on", 1.0f}, {"reports_to", 1.0f}, {"knows", 0.7f},      {"follows", 0.7f},    {"mentioned", 0.7f},
}};

constexpr std::string_view kMeetingSourceType = "MeetingTranscript";
constexpr std::string_view kMeetingDefaultTitle = "Meeting transcript";
constexpr std::size_t kMinKeywordChars = 2;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

float graph_predicate_weight(std::string_view predicate) {
  const auto* found = std::find_if(kPredicateWeights.begin(), kPredicateWeights.end(),
                                   [&](const PredicateWeight& w) { return w.predicate == predicate; });
  return found == kPredicateWeights.end() ? kOtherPredicateWeight : found->weight;
}

RetrievalCandidate meeting_transcript_candidate(std::string id, std::string title, std::string timestamp,
                                                std::string text, float score, std::string_view label,
                                                std::size_t index) {
  return {.id = std::move(id),
          .source_type = std::string(kMeetingSourceType),
          .title = title.empty() ? std::string(kMeetingDefaultTitle) : std::move(title),
          .timestamp = std::move(timestamp),
          .text = std::move(text),
          .hits = {{.retriever = std::string(label), .rank = static_cast<std::uint32_t>(index + 1), .score = score}},
          .source_id = std::nullopt,
          .origin = std::nullopt,
          .interruption_level = std::nullopt,
          .score = score,
          .email = std::nullopt};
}

std::vector<std::string> calendar_keyword_terms(const std::vector<std::string>& keywords) {
  std::vector<std::string> out;
  for (const std::string& k : keywords) {
    // A non-ASCII character is never an ASCII digit, so any byte outside 0-9 settles it.
    if (base::char_count(k) >= kMinKeywordChars && !std::ranges::all_of(k, is_ascii_digit)) out.push_back(k);
  }
  return out;
}

}  // namespace vantlecor::retrieval
