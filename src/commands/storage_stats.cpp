// Commands that report counts and totals from the mounted vault's database: content items
// and embeddings per source type, and the time spent per application in a time window.
// They only read.
#include <algorithm>

#include "base/text.h"
#include "commands/call.h"
#include "commands/families.h"
#include "commands/guarded.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/stats.h"
#include "vault/registry.h"

namespace vantlecor::commands {

namespace {

// Runs `work` on the mounted vault's database; its error answers as one line, causes
// included. Work that throws answers "join error: ..." like a failed task.
template <class Work>
Answer with_storage(Call& call, Work work) {
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto storage = vault::vault_storage(*registry);
  if (!storage) return base::fail("not signed in");
  return answer_guarded([&] { return work(*storage); });
}

Answer storage_stats(Call& call) {
  return with_storage(call, [](storage::Storage& s) -> Answer {
    const auto total = VTRY(storage::count_content_items(s));
    const auto captures = VTRY(storage::content_count_by_source(s, storage::SourceType::ScreenCapture));
    const auto documents = VTRY(storage::content_count_by_source(s, storage::SourceType::Document));
    const auto embeddings = VTRY(storage::count_embeddings(s, storage::vector_search_enabled()));
    return Json{{"total_content_items", total},
                {"screen_capture_count", captures},
                {"document_count", documents},
                {"embedding_count", embeddings}};
  });
}

Answer embedding_stats(Call& call) {
  return with_storage(call, [](storage::Storage& s) -> Answer {
    return Json(VTRY(storage::count_embeddings(s, storage::vector_search_enabled())));
  });
}

Answer embedding_breakdown(Call& call) {
  return with_storage(call, [](storage::Storage& s) -> Answer {
    Json out = Json::array();
    for (const auto& row : VTRY(storage::embedding_breakdown_by_source(s))) {
      out.push_back(Json{{"source_type", row.source_type}, {"total", row.total}, {"embedded", row.embedded}});
    }
    return out;
  });
}

Answer query_app_activity(Call& call) {
  const auto from = VTRY(call.arg<std::string>("fromUtc"));
  const auto to = VTRY(call.arg<std::string>("toUtc"));
  const auto filter = VTRY(call.opt<std::string>("appFilter"));
  return with_storage(call, [&](storage::Storage& s) -> Answer {
    const auto apps = VTRY(storage::focus_time_by_app(s, from, to));
    const auto windows = VTRY(storage::focus_windows_by_app(s, from, to, 3));
    const std::string needle = filter ? base::to_lower(*filter) : std::string();

    std::vector<std::pair<std::int64_t, Json>> entries;
    for (const auto& app : apps) {
      if (!needle.empty() && base::to_lower(app.app_name).find(needle) == std::string::npos) continue;
      Json top = Json::array();
      for (const auto& w : windows) {
        if (w.app_name == app.app_name) top.push_back(Json{{"title", w.window_title}, {"seconds", w.seconds}});
      }
      entries.emplace_back(app.total_seconds, Json{{"app_name", app.app_name},
                                                   {"total_seconds", app.total_seconds},
                                                   {"session_count", app.session_count},
                                                   {"top_windows", std::move(top)}});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    Json list = Json::array();
    for (auto& e : entries) list.push_back(std::move(e.second));
    return Json{{"from_utc", from},
                {"to_utc", to},
                {"app_filter", filter ? Json(*filter) : Json(nullptr)},
                {"apps", std::move(list)}};
  });
}

}  // namespace

void register_storage_stats_commands(CommandRegistry& r) {
  r.add("storage_stats", storage_stats);
  r.add("embedding_stats", embedding_stats);
  r.add("embedding_breakdown", embedding_breakdown);
  r.add("query_app_activity", query_app_activity);
}

}  // namespace vantlecor::commands
