#include "retrieval/code_repo.h"

#include <utility>

#include "storage/content_by_source.h"

namespace vantlecor::retrieval {

std::vector<RetrievalCandidate> retrieve_code_repo_today(bool armed, const std::optional<TimeWindow>& window,
                                                         const StorageSources& sources) {
  if (!armed || !window || !window->min_timestamp || !window->max_timestamp) return {};
  auto rows = run_storage_step<std::vector<storage::CodeRepoItem>>(
      *sources.steps,
      [&] { return storage::list_code_repo_in_window(*sources.storage, *window->min_timestamp, *window->max_timestamp); },
      {.join = "retrieve_code_repo_today: join error", .storage = "retrieve_code_repo_today: storage error"});
  if (!rows) return {};
  std::vector<RetrievalCandidate> out;
  out.reserve(rows->size());
  for (auto& row : *rows) {
    const auto rank = static_cast<std::uint32_t>(out.size() + 1);
    const float score = rank_fusion_score(rank);
    out.push_back({.id = std::move(row.id),
                   .source_type = "CodeRepo",
                   .title = row.title.empty() ? std::string("git commit") : std::move(row.title),
                   .timestamp = std::move(row.timestamp),
                   .text = std::move(row.text_content),
                   .hits = {{.retriever = "code-repo-today", .rank = rank, .score = score}},
                   .source_id = std::move(row.source_id),
                   .origin = "git",
                   .interruption_level = std::nullopt,
                   .score = score,
                   .email = std::nullopt});
  }
  return out;
}

}  // namespace vantlecor::retrieval
