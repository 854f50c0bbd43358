#include "retrieval/hybrid.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/text.h"
#include "retrieval/fts_expr.h"
#include "retrieval/local_sides.h"
#include "storage/snippets.h"

namespace vantlecor::retrieval {

namespace {

using Hits = SideHits;

constexpr std::string_view kHybridTarget = "vantlecor_desktop_lib::retrieval";
constexpr float kFusionConstant = 60.0f;
constexpr std::string_view kVectorLabel = "local-vector";
constexpr std::string_view kKeywordLabel = "local-fts5";

struct Ranked {
  std::uint32_t rank;
  const storage::ContentChunkHit* hit;
};

// Each item's best (first) position in the list, with that hit.
std::unordered_map<std::string_view, Ranked> first_positions(const Hits& hits) {
  std::unordered_map<std::string_view, Ranked> at;
  at.reserve(hits.size());
  for (std::size_t i = 0; i < hits.size(); ++i)
    at.try_emplace(hits[i].content_item_id, Ranked{static_cast<std::uint32_t>(i + 1), &hits[i]});
  return at;
}

float reciprocal_rank(std::uint32_t rank) { return 1.0f / (static_cast<float>(rank) + kFusionConstant); }

// One item of the fused list: where each list has it, and the sum of its reciprocal ranks.
struct Fused {
  const Ranked* vector;
  const Ranked* keyword;
  float score;
};

// Reciprocal-rank fusion of the two lists, best first; equal scores keep the vector list's
// items first, each list in its own order.
std::vector<Fused> fuse(const Hits& vector, const std::unordered_map<std::string_view, Ranked>& by_vector,
                        const Hits& keyword, const std::unordered_map<std::string_view, Ranked>& by_keyword) {
  std::vector<Fused> fused;
  fused.reserve(by_vector.size() + by_keyword.size());
  for (std::size_t i = 0; i < vector.size(); ++i) {
    const Ranked& v = by_vector.at(vector[i].content_item_id);
    if (v.rank != i + 1) continue;  // a later chunk of an item already taken
    const auto k = by_keyword.find(vector[i].content_item_id);
    const Ranked* in_keyword = k == by_keyword.end() ? nullptr : &k->second;
    fused.push_back({&v, in_keyword, reciprocal_rank(v.rank) + (in_keyword ? reciprocal_rank(in_keyword->rank) : 0.0f)});
  }
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    const Ranked& k = by_keyword.at(keyword[i].content_item_id);
    if (k.rank != i + 1 || by_vector.contains(keyword[i].content_item_id)) continue;
    fused.push_back({nullptr, &k, reciprocal_rank(k.rank)});
  }
  std::ranges::stable_sort(fused, [](const Fused& a, const Fused& b) { return a.score > b.score; });
  return fused;
}

// The candidate of a fused item: the vector hit's fields and chunk when the vector list has
// it, else the keyword hit's, with its text cut around `focus`.
RetrievalCandidate candidate_of(const Fused& f, std::string_view focus) {
  const storage::ContentChunkHit& base = f.vector != nullptr ? *f.vector->hit : *f.keyword->hit;
  RetrievalCandidate c{.id = base.content_item_id,
                       .source_type = base.source_type,
                       .title = base.title,
                       .timestamp = base.timestamp,
                       .text = f.vector != nullptr ? base.chunk_text
                                                   : storage::evidence_snippet(base.chunk_text, focus, kKeywordSnippetChars),
                       .hits = {},
                       .source_id = base.source_id,
                       .origin = base.app_name.empty() ? std::nullopt : std::optional<std::string>(base.app_name),
                       .interruption_level = std::nullopt,
                       .score = f.score,
                       .email = std::nullopt};
  if (f.vector != nullptr) c.hits.push_back({std::string(kVectorLabel), f.vector->rank, f.vector->hit->similarity});
  if (f.keyword != nullptr) c.hits.push_back({std::string(kKeywordLabel), f.keyword->rank, f.keyword->hit->similarity});
  return c;
}

}  // namespace

std::vector<RetrievalCandidate> retrieve_local_hybrid(const HybridSources& sources, std::string_view query,
                                                      std::optional<std::string_view> phrase,
                                                      const storage::SearchFilter* filter, std::uint32_t result_limit,
                                                      std::uint32_t per_list_limit, std::stop_token stop) {
  std::string q(base::trim_unicode(query));
  if (q.empty()) return {};
  const std::uint32_t k = std::max<std::uint32_t>(per_list_limit, 1);
  const std::string focus = phrase ? std::string(*phrase) : q;
  std::string word_expression = fts_or_query(q);
  auto sides = run_local_sides(sources, q, std::move(word_expression), fts_trigram_phrase(focus), filter, k,
                               std::move(stop));
  if (!sides) return {};

  const Hits vector = side_hits(sides->vector, kHybridTarget, "vector retriever errored \u2014 proceeding with FTS5 only",
                                "vector retriever join error");
  const Hits keyword = side_hits(sides->keyword, kHybridTarget,
                                 "keyword retriever errored \u2014 proceeding with vector only",
                                 "keyword retriever join error");
  const auto by_vector = first_positions(vector);
  const auto by_keyword = first_positions(keyword);
  std::vector<Fused> fused = fuse(vector, by_vector, keyword, by_keyword);
  if (fused.size() > result_limit) fused.resize(result_limit);
  // Only the keyword-only items that made the cut need their long texts cut to a snippet.
  std::vector<RetrievalCandidate> out;
  out.reserve(fused.size());
  for (const Fused& f : fused) out.push_back(candidate_of(f, focus));
  return out;
}

}  // namespace vantlecor::retrieval
