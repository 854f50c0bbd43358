#include "retrieval/content_search.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"
#include "retrieval/fts_expr.h"
#include "retrieval/local_sides.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::string_view kSearchTarget = "vantlecor_desktop_lib::commands::search";
constexpr float kFusionConstant = 60.0f;
constexpr std::uint32_t kMinRowsPerSide = 20;
constexpr std::uint32_t kRowsPerResult = 3;
constexpr std::size_t kMaxPhraseChars = 1000;

struct Entry {
  ContentSearchResult row;
  float score;
};

float reciprocal_rank(std::size_t rank) { return 1.0f / (static_cast<float>(rank) + kFusionConstant); }

ContentSearchResult row_of(storage::ContentChunkHit&& hit) {
  return {.content_item_id = std::move(hit.content_item_id),
          .source_type = std::move(hit.source_type),
          .source_id = std::move(hit.source_id),
          .app_name = std::move(hit.app_name),
          .title = std::move(hit.title),
          .timestamp = std::move(hit.timestamp),
          .chunk_text = std::move(hit.chunk_text),
          .chunk_index = static_cast<std::int32_t>(hit.chunk_index),
          .similarity = hit.similarity,
          .content_time = std::move(hit.content_time)};
}

// One entry per item, in the order items first appear: the vector list's first row of an item
// stands (its later rows add nothing); every keyword row adds its reciprocal rank to an item
// already listed and may raise its similarity.
std::vector<Entry> fuse(SideHits vector, SideHits keyword) {
  std::vector<Entry> entries;
  entries.reserve(vector.size() + keyword.size());
  std::unordered_map<std::string, std::size_t> at;
  at.reserve(vector.size() + keyword.size());
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (at.contains(vector[i].content_item_id)) continue;
    at.emplace(vector[i].content_item_id, entries.size());
    entries.push_back({row_of(std::move(vector[i])), reciprocal_rank(i + 1)});
  }
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    if (const auto found = at.find(keyword[i].content_item_id); found != at.end()) {
      Entry& e = entries[found->second];
      e.score += reciprocal_rank(i + 1);
      e.row.similarity = std::max(e.row.similarity, keyword[i].similarity);
      continue;
    }
    at.emplace(keyword[i].content_item_id, entries.size());
    entries.push_back({row_of(std::move(keyword[i])), reciprocal_rank(i + 1)});
  }
  return entries;
}

}  // namespace

void to_json(nlohmann::json& out, const ContentSearchResult& row) {
  out = nlohmann::json{{"content_item_id", row.content_item_id},
                       {"source_type", row.source_type},
                       {"source_id", row.source_id},
                       {"app_name", row.app_name},
                       {"title", row.title},
                       {"timestamp", row.timestamp},
                       {"chunk_text", row.chunk_text},
                       {"chunk_index", row.chunk_index},
                       {"similarity", base::json_f32_number(row.similarity)},
                       {"content_time", row.content_time ? nlohmann::json(*row.content_time) : nlohmann::json()}};
}

std::uint32_t content_search_k(std::uint32_t limit) {
  return std::max(storage::saturating_mul(limit, kRowsPerResult), kMinRowsPerSide);
}

std::vector<ContentSearchResult> search_content_run(std::string_view query,
                                                    const std::optional<storage::SearchFilter>& filter,
                                                    std::uint32_t limit, const HybridSources& sources) {
  std::string q(base::trim_unicode(query));
  if (q.empty()) return {};
  std::string word_expression = fts_or_query(q);
  // The index's phrase search costs about a microsecond a character of the phrase; a page may
  // send megabytes. Its first characters find every item the whole phrase would.
  std::string phrase_expression = fts_trigram_phrase(base::first_chars(q, kMaxPhraseChars));
  auto sides = run_local_sides(sources, std::move(q), std::move(word_expression), std::move(phrase_expression),
                               filter ? &*filter : nullptr, content_search_k(limit));
  if (!sides) return {};
  SideHits vector = side_hits(sides->vector, kSearchTarget, "vector retriever failed \u2014 proceeding with FTS5 only",
                              "vector retriever join error");
  SideHits keyword = side_hits(sides->keyword, kSearchTarget,
                               "keyword retriever failed \u2014 proceeding with vector only",
                               "keyword retriever join error");
  std::vector<Entry> entries = fuse(std::move(vector), std::move(keyword));
  std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) { return a.score > b.score; });
  if (entries.size() > limit) entries.resize(limit);
  std::vector<ContentSearchResult> rows;
  rows.reserve(entries.size());
  for (Entry& e : entries) rows.push_back(std::move(e.row));
  return rows;
}

}  // namespace vantlecor::retrieval
