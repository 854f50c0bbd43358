#include "retrieval/focus.h"

#include <fmt/format.h>

#include "storage/stats.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::size_t kFocusApps = 5;
constexpr std::string_view kExeSuffix = ".exe";
constexpr std::string_view kFocusHeader = "App focus time (active, idle excluded):\n";

}  // namespace

std::string focus_duration_text(std::int64_t seconds) {
  if (seconds >= 3600) return fmt::format("{}h {}m", seconds / 3600, (seconds / 60) % 60);
  if (seconds >= 60) return fmt::format("{}m", seconds / 60);
  return fmt::format("{}s", seconds);
}

std::string_view focus_app_label(std::string_view app_name) {
  while (app_name.ends_with(kExeSuffix)) app_name.remove_suffix(kExeSuffix.size());
  return app_name;
}

std::vector<RetrievalCandidate> retrieve_focus_summary(bool armed, const std::optional<TimeWindow>& window,
                                                       const StorageSources& sources) {
  if (!armed || !window || !window->min_timestamp || !window->max_timestamp) return {};
  auto rows = run_storage_step<std::vector<storage::AppFocusTime>>(
      *sources.steps,
      [&] { return storage::focus_time_by_app(*sources.storage, *window->min_timestamp, *window->max_timestamp); },
      {});
  if (!rows || rows->empty()) return {};
  std::string text(kFocusHeader);
  for (std::size_t i = 0; i < rows->size() && i < kFocusApps; ++i) {
    if (i > 0) text += '\n';
    const auto& row = (*rows)[i];
    text += fmt::format("  - {} ({})", focus_app_label(row.app_name), focus_duration_text(row.total_seconds));
  }
  std::vector<RetrievalCandidate> out;
  out.push_back({.id = "focus-summary",
                 .source_type = "FocusSummary",
                 .title = "App Focus Summary",
                 .timestamp = *window->min_timestamp,
                 .text = std::move(text),
                 .hits = {{.retriever = "focus-sessions", .rank = 1, .score = 1.0f}},
                 .source_id = std::nullopt,
                 .origin = std::nullopt,
                 .interruption_level = std::nullopt,
                 .score = 1.0f,
                 .email = std::nullopt});
  return out;
}

}  // namespace vantlecor::retrieval
