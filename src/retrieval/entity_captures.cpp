#include "retrieval/entity_captures.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/time.h"
#include "retrieval/surfaces.h"
#include "retrieval/words.h"
#include "storage/content_windows.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::string_view kCaptureTarget = "vantlecor_desktop_lib::retrieval";
constexpr std::string_view kCaptureLabel = "entity-captures";
constexpr std::int64_t kCaptureMinTextChars = 80;
constexpr std::int64_t kRowsPerTerm = 8;
constexpr std::chrono::seconds kDefaultLookBack{21'600};

// The applications whose captures are never evidence (compared lower-cased by the query).
const std::vector<std::string>& excluded_apps() {
  static const std::vector<std::string> apps = {"claude.exe", "ChatGPT.exe", "Cursor.exe", "Vodudoziru.exe",
                                                "Ditto.exe"};
  return apps;
}

std::string capture_bound_text(base::SystemTime t) {
  return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon);
}

// [start, end] as texts: a given bound as it stands, a missing end is now, a missing start six
// hours before now (whatever the end).
std::pair<std::string, std::string> capture_window(const std::optional<TimeWindow>& window, base::SystemTime now) {
  const std::optional<std::string> none;
  const auto& min = window ? window->min_timestamp : none;
  const auto& max = window ? window->max_timestamp : none;
  return {min ? *min : capture_bound_text(now - kDefaultLookBack), max ? *max : capture_bound_text(now)};
}

using CaptureLookup = base::Result<std::vector<storage::CaptureMatch>>;

struct MergedCapture {
  storage::CaptureMatch row;
  std::size_t best_position;
};

// Adds the rows of one word's lookup: AI chat surfaces are skipped (their positions still
// count); a capture already merged keeps its row and takes the better position.
void merge_rows(std::vector<storage::CaptureMatch>& rows, std::vector<MergedCapture>& merged,
                std::unordered_map<std::string, std::size_t>& at) {
  for (std::size_t position = 0; position < rows.size(); ++position) {
    storage::CaptureMatch& row = rows[position];
    if (is_ai_chat_surface(row.app_name, row.title)) continue;
    const auto [it, added] = at.try_emplace(row.id, merged.size());
    if (added) {
      merged.push_back({std::move(row), position});
    } else {
      merged[it->second].best_position = std::min(merged[it->second].best_position, position);
    }
  }
}

RetrievalCandidate capture_candidate(MergedCapture& m, std::uint32_t rank) {
  const float score = 1.0f / (static_cast<float>(rank) + 60.0f);
  storage::CaptureMatch& row = m.row;
  return RetrievalCandidate{
      .id = std::move(row.id),
      .source_type = "ScreenCapture",
      .title = row.title.empty() ? std::string("Screen capture") : std::move(row.title),
      .timestamp = std::move(row.timestamp),
      .text = std::move(row.text_content),
      .hits = {{std::string(kCaptureLabel), rank, score}},
      .source_id = std::nullopt,
      .origin = row.app_name.empty() ? std::nullopt : std::optional<std::string>(std::move(row.app_name)),
      .interruption_level = std::nullopt,
      .score = score,
      .email = std::nullopt,
  };
}

}  // namespace

std::vector<RetrievalCandidate> retrieve_entity_captures(const VaultReads& reads, std::string_view question,
                                                         const std::optional<TimeWindow>& window, bool armed,
                                                         std::stop_token stop) {
  if (!armed) return {};
  auto [start, end] = capture_window(window, reads.clock->now());
  const std::vector<std::string> terms = query_content_words(question);
  if (terms.empty()) return {};

  base::FanOut<CaptureLookup> lookups(*reads.pool);
  for (const std::string& term : terms) {
    lookups.add([storage = reads.storage, term, start, end] {
      return storage::list_captures_matching_in_window(*storage, term, start, end, kCaptureMinTextChars,
                                                       excluded_apps(), kRowsPerTerm);
    });
  }
  auto outcomes = lookups.wait(std::move(stop));
  if (!outcomes) return {};

  std::vector<MergedCapture> merged;
  std::unordered_map<std::string, std::size_t> at;
  for (auto& outcome : *outcomes) {
    auto rows = step_value(outcome, kCaptureTarget, "retrieve_entity_captures: join error",
                           "retrieve_entity_captures: storage error");
    if (rows) merge_rows(*rows, merged, at);
  }
  std::ranges::stable_sort(merged, [](const MergedCapture& a, const MergedCapture& b) {
    if (a.row.timestamp != b.row.timestamp) return a.row.timestamp > b.row.timestamp;
    return a.best_position < b.best_position;
  });
  if (merged.size() > kEntityCaptureLimit) merged.resize(kEntityCaptureLimit);
  std::vector<RetrievalCandidate> out;
  out.reserve(merged.size());
  for (std::size_t i = 0; i < merged.size(); ++i)
    out.push_back(capture_candidate(merged[i], static_cast<std::uint32_t>(i + 1)));
  return out;
}

}  // namespace vantlecor::retrieval
