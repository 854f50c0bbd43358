#include "retrieval/recap.h"

#include <algorithm>
#include <unordered_set>

#include "base/log.h"
#include "base/text.h"

namespace vantlecor::retrieval {
namespace {

constexpr std::string_view kRecapTarget = "vantlecor_desktop_lib::commands::inference";
constexpr std::string_view kScreenCapture = "ScreenCapture";

}  // namespace

bool is_activity_recap_question(std::string_view text) {
  const std::string lowered = base::to_lower(text);
  return std::ranges::any_of(kActivityRecapPhrases,
                             [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
}

std::vector<RetrievalCandidate> recap_backbone(std::vector<RetrievalCandidate> pool,
                                               std::vector<RetrievalCandidate> cards) {
  if (cards.empty()) return pool;
  if (cards.size() > kRecapMaxCards) {
    log::debug(kRecapTarget, "recap backbone: dropped least-salient activity cards",
               {log::display("kept", kRecapMaxCards), log::display("dropped", cards.size() - kRecapMaxCards)});
    cards.resize(kRecapMaxCards);
  }
  const auto by_time = [](const RetrievalCandidate& a, const RetrievalCandidate& b) { return a.timestamp < b.timestamp; };
  std::ranges::stable_sort(cards, by_time);

  std::unordered_set<std::string> card_ids;
  for (const auto& card : cards) card_ids.insert(card.id);
  const std::string& newest_card = std::ranges::max_element(cards, by_time)->timestamp;

  std::vector<RetrievalCandidate> live_tail;
  std::vector<RetrievalCandidate> others;
  for (auto& candidate : pool) {
    if (card_ids.contains(candidate.id)) continue;
    if (candidate.source_type == kScreenCapture && candidate.timestamp > newest_card) {
      live_tail.push_back(std::move(candidate));
    } else {
      others.push_back(std::move(candidate));
    }
  }
  std::ranges::stable_sort(live_tail, [](const RetrievalCandidate& a, const RetrievalCandidate& b) {
    return a.timestamp > b.timestamp;
  });

  const std::size_t card_count = cards.size();
  const auto lead = static_cast<std::ptrdiff_t>(std::min(kRecapLeadingCaptures, live_tail.size()));
  std::vector<RetrievalCandidate> out;
  out.reserve(live_tail.size() + cards.size() + others.size());
  std::move(live_tail.begin(), live_tail.begin() + lead, std::back_inserter(out));
  std::ranges::move(cards, std::back_inserter(out));
  std::move(live_tail.begin() + lead, live_tail.end(), std::back_inserter(out));
  std::ranges::move(others, std::back_inserter(out));
  log::info(kRecapTarget, "recap backbone: live tail leads, then the distilled timeline",
            {log::display("cards", card_count)});
  return out;
}

}  // namespace vantlecor::retrieval
