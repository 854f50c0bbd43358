// A real vault (SQLite, both full-text indexes, the vector table) with a scripted embedding
// model, wired as the sources of the local searches: items and chunks at chosen similarities
// to the query's axis.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/thread_pool.h"
#include "retrieval/hybrid.h"
#include "storage/search_fixture.h"
#include "support/log_capture.h"
#include "support/scripted_embedder.h"

namespace vantlecor::test {

inline constexpr std::size_t kDims = 384;

// The unit vector at cosine `similarity` to the first axis, turned towards axis `side`.
inline std::vector<float> at_similarity(float similarity, std::size_t side) {
  std::vector<float> v(kDims, 0.0f);
  v[0] = similarity;
  v[side] = std::sqrt(1.0f - similarity * similarity);
  return v;
}

inline std::vector<float> query_axis() { return at_similarity(1.0f, 1); }

inline float rr(std::uint32_t rank) { return 1.0f / (static_cast<float>(rank) + 60.0f); }

// The events logged under `target` (the storage searches log under their own).
inline std::vector<CapturedEvent> events_of(const LogCapture& log, std::string_view target) {
  std::vector<CapturedEvent> out;
  for (auto& e : log.events()) {
    if (e.target == target) out.push_back(e);
  }
  return out;
}

// A vault, a pool and a scripted model, wired as the sources of a local search.
class LocalSearchWorld {
 public:
  void item(const std::string& id, const std::string& text, const std::string& type = "Document",
            std::optional<std::string> title = std::nullopt, std::optional<std::string> app = std::nullopt,
            std::string timestamp = "2026-01-01T00:00:00Z") {
    vault.add_item({.id = id,
                    .source_type = type,
                    .source_id = "src-" + id,
                    .timestamp = std::move(timestamp),
                    .title = std::move(title),
                    .text = text,
                    .app_name = std::move(app)});
  }
  void chunk(const std::string& item_id, std::uint32_t index, float similarity,
             std::optional<std::string> content_time = std::nullopt) {
    ++rowid_;
    vault.add_chunk(rowid_, item_id, index, at_similarity(similarity, 1 + static_cast<std::size_t>(rowid_)),
                    std::move(content_time));
  }

  storage::test::SearchVault vault;
  base::ThreadPool pool{4};
  base::ManualClock clock;
  std::shared_ptr<ScriptedEmbedder> embedder =
      std::make_shared<ScriptedEmbedder>([](std::string_view) -> base::Result<embedding::Vector> {
        return query_axis();
      });
  retrieval::HybridSources sources{.storage = std::shared_ptr<storage::Storage>(std::shared_ptr<void>(), &vault.storage),
                        .embedder = embedder,
                        .vector_index_available = +[] { return true; },
                        .pool = &pool,
                        .clock = &clock};

 private:
  std::int64_t rowid_ = 0;
};

}  // namespace vantlecor::test
