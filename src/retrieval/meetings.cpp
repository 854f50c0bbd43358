#include "retrieval/meetings.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "retrieval/weights.h"
#include "storage/content_by_source.h"

namespace vantlecor::retrieval {

namespace {

using Meetings = std::vector<storage::MeetingItem>;

constexpr std::string_view kRecentLabel = "meeting-recent";
constexpr std::string_view kWindowedLabel = "meeting-today";

// 2.0, 1.9, 1.8, ... and never below 1.0.
float recent_score(std::size_t index) { return std::max(1.0f, 2.0f - 0.1f * static_cast<float>(index)); }

// Candidates by id in the order first found; a repeated id adds its hits to the first. One
// call's own.
class MeetingSet {
 public:
  void add(storage::MeetingItem row, float score, std::string_view label, std::size_t index) {
    RetrievalCandidate c = meeting_transcript_candidate(std::move(row.id), std::move(row.title),
                                                        std::move(row.timestamp), std::move(row.text_content), score,
                                                        label, index);
    const auto [at, added] = index_.try_emplace(c.id, list_.size());
    if (added) {
      list_.push_back(std::move(c));
    } else {
      auto& hits = list_[at->second].hits;
      hits.insert(hits.end(), c.hits.begin(), c.hits.end());
    }
  }
  std::vector<RetrievalCandidate> take_by_score() {
    std::ranges::stable_sort(list_, [](const RetrievalCandidate& a, const RetrievalCandidate& b) {
      return a.score > b.score;
    });
    return std::move(list_);
  }

 private:
  std::vector<RetrievalCandidate> list_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

std::vector<RetrievalCandidate> retrieve_meeting_transcripts(bool armed, bool include_recent,
                                                             const std::optional<TimeWindow>& window,
                                                             const StorageSources& sources) {
  if (!armed) return {};
  Meetings recent;
  if (include_recent) {
    recent = run_storage_step<Meetings>(
                 *sources.steps, [&] { return storage::list_recent_meetings(*sources.storage); },
                 {.join = "retrieve_meeting_transcripts: recency join error",
                  .storage = "retrieve_meeting_transcripts: recency storage error"})
                 .value_or(Meetings{});
  }
  Meetings windowed;
  if (window && (window->min_timestamp || window->max_timestamp)) {
    const std::string lower = window->min_timestamp.value_or("");
    // An open upper bound runs to now, so "meetings since Monday" finds this week's.
    const std::string upper = window->max_timestamp ? *window->max_timestamp : bound_from_now(*sources.clock);
    windowed = run_storage_step<Meetings>(
                   *sources.steps, [&] { return storage::list_meetings_in_window(*sources.storage, lower, upper); },
                   {.join = "retrieve_meeting_transcripts: windowed join error",
                    .storage = "retrieve_meeting_transcripts: windowed storage error"})
                   .value_or(Meetings{});
  }
  if (recent.empty() && windowed.empty()) return {};
  MeetingSet set;
  for (std::size_t i = 0; i < recent.size(); ++i) set.add(std::move(recent[i]), recent_score(i), kRecentLabel, i);
  for (std::size_t j = 0; j < windowed.size(); ++j)
    set.add(std::move(windowed[j]), rank_fusion_score(static_cast<std::uint32_t>(j + 1)), kWindowedLabel, j);
  return set.take_by_score();
}

}  // namespace vantlecor::retrieval
