#include "retrieval/window_activity.h"

#include <string>
#include <utility>

#include "retrieval/surfaces.h"
#include "storage/content_windows.h"

namespace vantlecor::retrieval {

namespace {

std::optional<std::string_view> app_of(const std::string& app_name) {
  return app_name.empty() ? std::nullopt : std::optional<std::string_view>(app_name);
}

}  // namespace

std::vector<RetrievalCandidate> retrieve_window_activity(const std::optional<TimeWindow>& window,
                                                         const StorageSources& sources) {
  if (!window || !window->min_timestamp) return {};
  const std::string& start = *window->min_timestamp;
  const std::string end = window->max_timestamp ? *window->max_timestamp : bound_from_now(*sources.clock);
  auto rows = run_storage_step<std::vector<storage::WindowedContentItem>>(
      *sources.steps,
      [&] {
        return storage::list_content_items_in_window(*sources.storage, start, end, std::nullopt, ai_chat_app_names());
      },
      {.join = "retrieve_window_activity: join error", .storage = "retrieve_window_activity: storage error"});
  if (!rows) return {};
  std::vector<RetrievalCandidate> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    if (is_ai_chat_surface(app_of(row.app_name), row.title)) continue;
    const auto rank = static_cast<std::uint32_t>(out.size() + 1);
    const float score = rank_fusion_score(rank);
    std::optional<std::string> origin = row.app_name.empty() ? std::nullopt : std::optional(std::move(row.app_name));
    out.push_back({.id = std::move(row.id),
                   .source_type = std::move(row.source_type),
                   .title = row.title.empty() ? std::string("Activity") : std::move(row.title),
                   .timestamp = std::move(row.timestamp),
                   .text = std::move(row.text_content),
                   .hits = {{.retriever = "window-activity", .rank = rank, .score = score}},
                   .source_id = std::nullopt,
                   .origin = std::move(origin),
                   .interruption_level = std::nullopt,
                   .score = score,
                   .email = std::nullopt});
  }
  return out;
}

}  // namespace vantlecor::retrieval
