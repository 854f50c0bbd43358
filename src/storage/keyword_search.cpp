#include "storage/keyword_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "base/log.h"
#include "storage/query_rows.h"
#include "storage/reader_parts.h"

namespace vantlecor::storage {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kSeparator = " OR ";
constexpr std::size_t kPruneFrom = 9;
constexpr std::size_t kPruneKeep = 8;
constexpr const char* kWordTable = "content_items_fts";
constexpr const char* kTrigramTable = "content_items_fts_trigram";
constexpr QueryTexts kHydrateTexts{"prepare keyword hydration query", "collect keyword hydration rows"};

std::int64_t elapsed_ms(SteadyClock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count();
}

// Pieces between each " OR " (empty pieces included).
std::vector<std::string> split_alternatives(std::string_view expression) {
  std::vector<std::string> out;
  for (;;) {
    const auto at = expression.find(kSeparator);
    out.emplace_back(expression.substr(0, at));
    if (at == std::string_view::npos) return out;
    expression.remove_prefix(at + kSeparator.size());
  }
}

std::string join_alternatives(const std::vector<std::string>& tokens) {
  std::string out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += tokens[i];
  }
  return out;
}

// Rows of the word index matching the token (without its trailing "*"); a failure counts 0.
std::int64_t token_count(const Connection& conn, std::string_view token) {
  if (token.ends_with('*')) token.remove_suffix(1);
  return content_token_doc_frequency(conn, token).value_or(0);
}

struct Merged {
  FtsHit hit;
  float score;
};

}  // namespace

base::Result<std::int64_t> content_token_doc_frequency(const Connection& conn, std::string_view phrase) {
  auto stmt = Statement::prepare(conn, "SELECT COUNT(*) FROM content_items_fts WHERE content_items_fts MATCH ?1");
  if (!stmt) return base::fail(base::Error::wrap("prepare content token doc frequency", std::move(stmt).error()));
  stmt->bind(1, phrase);
  auto row = stmt->step();
  if (!row) return base::fail(base::Error::wrap("query content token doc frequency", std::move(row).error()));
  if (!*row) return 0;
  return std::max<std::int64_t>(stmt->column_int64(0), 0);
}

std::string fts_quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

float keyword_score(double rank) {
  const float r = std::fabs(static_cast<float>(rank));
  return r / (r + 1.0f);
}

base::Result<std::vector<FtsHit>> fts_table_query(const Connection& conn, std::string_view table,
                                                  std::string_view match, std::uint32_t row_limit,
                                                  const std::optional<std::vector<std::string>>& source_types) {
  const std::string t(table);
  const std::string prepare_text = "failed to prepare FTS5 query against " + t;
  const std::string collect_text = "failed to collect FTS5 rows from " + t;
  const QueryTexts texts{prepare_text, collect_text};
  const std::string columns = "ci.source_type, ci.source_id, ci.app_name, ci.title, ci.timestamp";
  const bool all_types = !source_types || source_types->empty();
  // Without a type list the index ranks and cuts first, so only the kept rows' items are read;
  // joining first reads one item row per match, which dominates for common words.
  const std::string sql =
      all_types ? "SELECT ci.id, fts.rank, " + columns + " FROM (SELECT rowid, bm25(" + t + ", 1, 3, 1) AS rank FROM " +
                      t + " WHERE " + t + " MATCH ?1 ORDER BY rank LIMIT ?2) AS fts JOIN content_items AS ci " +
                      "ON ci.rowid = fts.rowid ORDER BY fts.rank"
                : "SELECT ci.id, bm25(" + t + ", 1, 3, 1) AS rank, " + columns + " FROM " + t +
                      " AS fts JOIN content_items AS ci ON ci.rowid = fts.rowid WHERE " + t + " MATCH ?1" +
                      source_type_in_clause("ci", source_types, 3) + " ORDER BY rank LIMIT ?2";
  auto stmt = VTRY(prepare_query(conn, sql, texts));
  stmt.bind(1, match).bind(2, static_cast<std::int64_t>(row_limit));
  if (source_types) {
    for (std::size_t i = 0; i < source_types->size(); ++i) stmt.bind(static_cast<int>(i) + 3, (*source_types)[i]);
  }
  std::vector<FtsHit> hits;
  VTRY(collect_rows(stmt, texts, [&](const Statement& s) -> base::Status {
    hits.push_back(FtsHit{s.column_text(0), s.column_double(1), s.column_text(2), s.column_text(3), nullable_text(s, 4),
                          nullable_text(s, 5), s.column_text(6)});
    return {};
  }));
  return hits;
}

std::string prune_word_expression(const Connection& conn, std::string_view expression) {
  const std::vector<std::string> tokens = split_alternatives(expression);
  if (tokens.size() < kPruneFrom) return std::string(expression);
  std::vector<std::string> distinct;
  std::unordered_set<std::string> seen;
  for (const auto& t : tokens) {
    if (seen.insert(t).second) distinct.push_back(t);
  }
  if (distinct.size() <= kPruneKeep) return join_alternatives(distinct);

  struct Counted {
    bool zero;
    std::int64_t count;
    std::string token;
  };
  std::vector<Counted> counted;
  for (auto& t : distinct) {
    const std::int64_t n = token_count(conn, t);
    counted.push_back({n == 0, n, std::move(t)});
  }
  std::ranges::stable_sort(counted, [](const Counted& a, const Counted& b) {
    return std::tie(a.zero, a.count) < std::tie(b.zero, b.count);
  });
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < kPruneKeep; ++i) kept.push_back(std::move(counted[i].token));
  log::debug(kStorageTarget, "F7: pruned word-FTS OR expression to rarest tokens",
             {log::display("original", counted.size()), log::display("kept", kept.size())});
  return join_alternatives(kept);
}

base::Result<std::vector<ContentChunkHit>> keyword_search(Storage& storage, std::string_view word_expression,
                                                          std::string_view trigram_expression, std::uint32_t limit,
                                                          const SearchFilter* filter) {
  const auto total_start = SteadyClock::now();
  ConnGuard conn = VTRY(storage_read_conn(storage));
  const std::int64_t conn_wait_ms = elapsed_ms(total_start);

  const std::uint32_t row_limit = saturating_mul(limit, 3);
  static const std::optional<std::vector<std::string>> kAllTypes;
  const auto& types = filter != nullptr ? filter->source_types : kAllTypes;

  // The two indexes are independent: with a second reader free, the trigram index is asked
  // on it while this thread prunes and asks the word index.
  std::int64_t word_ms = 0, trigram_ms = 0;
  auto answers = run_reader_parts(storage, *conn, 2, [&](const Connection& on, std::size_t part) {
    const auto start = SteadyClock::now();
    auto found = part == 0
                     ? fts_table_query(on, kWordTable, prune_word_expression(on, word_expression), row_limit, types)
                     : fts_table_query(on, kTrigramTable, trigram_expression, row_limit, types);
    (part == 0 ? word_ms : trigram_ms) = elapsed_ms(start);
    return found;
  });
  auto& word_hits = answers[0];
  auto& trigram_hits = answers[1];
  if (!word_hits) return base::fail(base::Error::wrap("FTS5 word-index keyword search failed", word_hits.error()));
  if (!trigram_hits) {
    log::debug(kStorageTarget, "trigram FTS branch failed (likely short query) — falling back to word index only",
               {log::text("error", trigram_hits.error().chain())});
    trigram_hits = std::vector<FtsHit>{};
  }

  // One entry per item: the first hit stays whole; later hits can only raise its score.
  std::vector<Merged> merged;
  std::unordered_map<std::string, std::size_t> by_id;
  for (auto* list : {&*word_hits, &*trigram_hits}) {
    for (FtsHit& hit : *list) {
      const float score = keyword_score(hit.rank);
      auto [it, fresh] = by_id.try_emplace(hit.id, merged.size());
      if (fresh) {
        merged.push_back({std::move(hit), score});
      } else if (score > merged[it->second].score) {
        merged[it->second].score = score;
      }
    }
  }
  std::ranges::stable_sort(merged, [](const Merged& a, const Merged& b) { return a.score > b.score; });

  std::vector<Merged*> survivors;
  for (Merged& m : merged) {
    if (survivors.size() >= limit) break;
    if (filter != nullptr && !filter_accepts(*filter, m.hit.source_type, m.hit.timestamp)) continue;
    survivors.push_back(&m);
  }

  const auto hydrate_start = SteadyClock::now();
  std::unordered_map<std::string, std::string> texts;
  if (!survivors.empty()) {
    std::string sql = "SELECT id, text_content FROM content_items WHERE id IN (";
    for (std::size_t i = 0; i < survivors.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    auto stmt = VTRY(prepare_query(*conn, sql, kHydrateTexts));
    for (std::size_t i = 0; i < survivors.size(); ++i) stmt.bind(static_cast<int>(i) + 1, survivors[i]->hit.id);
    VTRY(collect_rows(stmt, kHydrateTexts, [&](const Statement& s) -> base::Status {
      texts[s.column_text(0)] = s.column_text(1);
      return {};
    }));
  }
  const std::int64_t hydrate_ms = elapsed_ms(hydrate_start);

  if (const std::int64_t total_ms = elapsed_ms(total_start); total_ms >= 250) {
    log::info(kStorageTarget, "slow keyword_search stages",
              {log::display("total_ms", total_ms), log::display("conn_wait_ms", conn_wait_ms),
               log::display("word_ms", word_ms), log::display("trigram_ms", trigram_ms),
               log::display("hydrate_ms", hydrate_ms), log::display("survivors", survivors.size())});
  }

  std::vector<ContentChunkHit> hits;
  for (Merged* m : survivors) {
    auto text = texts.find(m->hit.id);
    if (text == texts.end()) continue;  // deleted since the index answered
    hits.push_back(ContentChunkHit{std::move(m->hit.id), std::move(m->hit.source_type), std::move(m->hit.source_id),
                                   m->hit.app_name.value_or(""), m->hit.title.value_or(""), std::move(m->hit.timestamp),
                                   std::move(text->second), 0, m->score, std::nullopt});
  }
  return hits;
}

}  // namespace vantlecor::storage
