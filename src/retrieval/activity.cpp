#include "retrieval/activity.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/text.h"
#include "base/time.h"

namespace vantlecor::retrieval {

namespace {

using Cards = std::vector<storage::ActivityCardRow>;
using Segments = std::vector<storage::ActivitySegmentRow>;

constexpr std::uint32_t kQueryLimit = 200;
constexpr std::size_t kResultCap = 30;
constexpr std::int64_t kWideSpanSeconds = 133'200;  // 37 hours
constexpr std::int64_t kWideSalienceFloor = 35;
constexpr std::int64_t kLongItemSeconds = 900;
constexpr std::string_view kIdleCategory = "Idle";
constexpr std::int64_t kMergeGapMin = -179;
constexpr std::int64_t kMergeGapMax = 3'659;
constexpr float kMergeWordOverlap = 0.4f;

bool blank(std::string_view text) { return base::trim_unicode(text).empty(); }

// 35 when both ends parse and lie 37 hours or more apart, else 0.
std::int64_t salience_floor(std::string_view start, std::string_view end) {
  auto from = base::parse_rfc3339(start);
  auto to = base::parse_rfc3339(end);
  if (!from || !to) return 0;
  const auto span = std::chrono::duration_cast<std::chrono::seconds>(*to - *from).count();
  return span >= kWideSpanSeconds ? kWideSalienceFloor : 0;
}

bool salient_enough(std::int64_t salience, std::int64_t active_seconds, std::int64_t floor) {
  return salience >= floor || active_seconds >= kLongItemSeconds;
}

float salience_score(std::int64_t salience) {
  return 1.0f + static_cast<float>(std::clamp<std::int64_t>(salience, 0, 100)) / 100.0f;
}

// Most salient first; equal salience keeps the given order. At most the result cap.
template <class Row>
void keep_most_salient(std::vector<Row>& rows) {
  std::ranges::stable_sort(rows, [](const Row& a, const Row& b) { return a.salience > b.salience; });
  if (rows.size() > kResultCap) rows.resize(kResultCap);
}

// "head\nmore[0]\nmore[1]...", each further piece only when it is present and not blank.
std::string joined_text(std::string head, std::initializer_list<const std::optional<std::string>*> more) {
  for (const auto* piece : more) {
    if (*piece && !blank(**piece)) {
      head += '\n';
      head += **piece;
    }
  }
  return head;
}

// What a card and a (merged) segment share as candidates.
struct JournalEntry {
  std::string id;
  std::string_view source_type;
  std::string title;
  std::string timestamp;
  std::string text;
  std::string_view label;
  std::int64_t salience;
  std::string app;
};

RetrievalCandidate journal_candidate(JournalEntry e, std::uint32_t rank) {
  const float score = salience_score(e.salience);
  return {.id = std::move(e.id),
          .source_type = std::string(e.source_type),
          .title = std::move(e.title),
          .timestamp = std::move(e.timestamp),
          .text = std::move(e.text),
          .hits = {{.retriever = std::string(e.label), .rank = rank, .score = score}},
          .source_id = std::nullopt,
          .origin = e.app.empty() ? std::nullopt : std::optional(std::move(e.app)),
          .interruption_level = std::nullopt,
          .score = score,
          .email = std::nullopt};
}

std::vector<RetrievalCandidate> card_candidates(Cards cards) {
  keep_most_salient(cards);
  std::vector<RetrievalCandidate> out;
  out.reserve(cards.size());
  for (auto& card : cards) {
    const std::optional<std::string> summary(std::move(card.summary));
    std::string text = joined_text(card.title, {&summary, &card.detail});
    out.push_back(journal_candidate({.id = "activity-card:" + std::to_string(card.id),
                                     .source_type = "ActivityCard",
                                     .title = std::move(card.title),
                                     .timestamp = std::move(card.started_at),
                                     .text = std::move(text),
                                     .label = "activity-cards",
                                     .salience = card.salience,
                                     .app = std::move(card.primary_app)},
                                    static_cast<std::uint32_t>(out.size() + 1)));
  }
  return out;
}

std::vector<RetrievalCandidate> segment_candidates(Segments segments) {
  keep_most_salient(segments);
  std::vector<RetrievalCandidate> out;
  out.reserve(segments.size());
  for (auto& segment : segments) {
    std::string text = joined_text(segment.summary, {&segment.detail});
    out.push_back(journal_candidate({.id = "activity-segment:" + segment.bucket_start,
                                     .source_type = "ActivitySegment",
                                     .title = std::move(segment.summary),
                                     .timestamp = std::move(segment.started_at),
                                     .text = std::move(text),
                                     .label = "activity-timeline",
                                     .salience = segment.salience,
                                     .app = std::move(segment.primary_app)},
                                    static_cast<std::uint32_t>(out.size() + 1)));
  }
  return out;
}

// |A ∩ B| / |A ∪ B| of the two summaries' words, in 32-bit floats; none when both are empty.
std::optional<float> word_overlap(std::string_view a, std::string_view b) {
  const std::set<std::string> left = summary_word_set(a);
  const std::set<std::string> right = summary_word_set(b);
  std::size_t common = 0;
  for (const auto& w : left) common += right.contains(w);
  const std::size_t all = left.size() + right.size() - common;
  if (all == 0) return std::nullopt;
  return static_cast<float>(common) / static_cast<float>(all);
}

// Whether `next` continues the run `last` (the application, the gap, then the words).
bool continues(const storage::ActivitySegmentRow& last, const storage::ActivitySegmentRow& next) {
  if (last.primary_app.empty() || !base::ascii_iequals(last.primary_app, next.primary_app)) return false;
  auto ended = base::parse_rfc3339(last.ended_at);
  auto started = base::parse_rfc3339(next.started_at);
  if (!ended || !started) return false;
  const auto gap = std::chrono::duration_cast<std::chrono::seconds>(*started - *ended).count();
  if (gap < kMergeGapMin || gap > kMergeGapMax) return false;
  const std::optional<float> overlap = word_overlap(last.summary, next.summary);
  return overlap && *overlap >= kMergeWordOverlap;
}

void absorb(storage::ActivitySegmentRow& run, storage::ActivitySegmentRow next) {
  run.ended_at = std::move(next.ended_at);
  run.active_seconds += next.active_seconds;
  if (next.salience > run.salience) {
    run.salience = next.salience;
    run.summary = std::move(next.summary);
    run.detail = std::move(next.detail);
    run.entities_json = std::move(next.entities_json);
  }
}

}  // namespace

std::set<std::string> summary_word_set(std::string_view summary) {
  std::set<std::string> words;
  for (std::string_view piece : base::split_at_non_alphanumeric(summary)) {
    if (!piece.empty()) words.insert(base::to_lower(piece));
  }
  return words;
}

std::vector<storage::ActivitySegmentRow> merge_adjacent_segments(std::vector<storage::ActivitySegmentRow> segments) {
  Segments out;
  out.reserve(segments.size());
  for (auto& segment : segments) {
    if (!out.empty() && continues(out.back(), segment)) {
      absorb(out.back(), std::move(segment));
    } else {
      out.push_back(std::move(segment));
    }
  }
  return out;
}

std::vector<RetrievalCandidate> retrieve_activity_segments(const std::optional<TimeWindow>& window,
                                                           const StorageSources& sources) {
  if (!window || !window->min_timestamp) return {};
  const std::string& start = *window->min_timestamp;
  const std::string end = window->max_timestamp ? *window->max_timestamp : bound_from_now(*sources.clock);
  const std::int64_t floor = salience_floor(start, end);

  Cards cards = run_storage_step<Cards>(
                    *sources.steps,
                    [&] { return storage::list_activity_cards_in_window(*sources.storage, start, end, kQueryLimit); },
                    {})
                    .value_or(Cards{});
  std::erase_if(cards, [&](const storage::ActivityCardRow& c) {
    return c.category == kIdleCategory || blank(c.title) || !salient_enough(c.salience, c.active_seconds, floor);
  });
  if (!cards.empty()) return card_candidates(std::move(cards));

  auto segments = run_storage_step<Segments>(
      *sources.steps,
      [&] { return storage::list_activity_segments_in_window(*sources.storage, start, end, 0, kQueryLimit); },
      {.join = "retrieve_activity_segments: join error", .storage = "retrieve_activity_segments: storage error"});
  if (!segments) return {};
  std::erase_if(*segments, [&](const storage::ActivitySegmentRow& s) {
    return blank(s.summary) || !salient_enough(s.salience, s.active_seconds, floor);
  });
  std::ranges::stable_sort(*segments, [](const storage::ActivitySegmentRow& a, const storage::ActivitySegmentRow& b) {
    return a.started_at < b.started_at;
  });
  return segment_candidates(merge_adjacent_segments(std::move(*segments)));
}

}  // namespace vantlecor::retrieval
