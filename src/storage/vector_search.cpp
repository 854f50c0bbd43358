#include "storage/vector_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include <sqlite3.h>

#include "base/log.h"
#include "storage/content_items.h"
#include "storage/embeddings.h"
#include "storage/hamming_prefilter.h"
#include "storage/query_rows.h"
#include "storage/reader_parts.h"
#include "storage/schema.h"

namespace vantlecor::storage {

namespace {

using SteadyClock = std::chrono::steady_clock;

// vec0 refuses nearest-neighbour queries asking for more rows than this.
constexpr std::uint32_t kMaxKnn = 4096;
constexpr std::uint32_t kMinPrefilter = 512;
constexpr float kSingleEpsilon = 1.1920929e-7f;
// The rescore gather reads one cold page per candidate, most of its time spent authenticating
// and decrypting: large gathers are split over up to this many readers, runs of at least
// kGatherRunRows row ids each.
constexpr std::size_t kGatherParts = 4;
constexpr std::size_t kGatherRunRows = 64;
// The prefilter reads every chunk of the bit table: its chunks are ranked in this many runs.
constexpr std::size_t kPrefilterParts = 4;

constexpr QueryTexts kPlainTexts{"failed to prepare vector search query", "failed to collect vector search results"};
constexpr QueryTexts kPrefilterTexts{"failed to prepare bit-vector prefilter query",
                                     "failed to collect bit-vector prefilter results"};
constexpr QueryTexts kNarrowTexts{"failed to prepare source-type narrowing query",
                                  "failed to collect source-type narrowing rows"};
constexpr QueryTexts kGatherTexts{"failed to prepare batched rescore gather", "failed to collect batched rescore rows"};
constexpr QueryTexts kFetchTexts{"failed to prepare rescore fetch", "rescore float fetch failed"};
constexpr QueryTexts kHydrateTexts{"failed to prepare vector hydration query",
                                   "failed to collect vector hydration rows"};

struct Scored {
  std::int64_t rowid;
  float distance;
};

struct HydratedRow {
  std::string content_item_id;
  std::uint32_t chunk_index = 0;
  std::string chunk_text;
  std::optional<std::string> content_time;
  std::string source_type;
  std::string source_id;
  std::optional<std::string> app_name;
  std::optional<std::string> title;
  std::string timestamp;
};

std::int64_t elapsed_ms(SteadyClock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count();
}

std::optional<std::string> optional_text(const Statement& stmt, int col) {
  if (stmt.column_is_null(col)) return std::nullopt;
  return stmt.column_text(col);
}

// "1,2,3": row ids written into an IN list (integers from the database, never outside text).
template <class Range, class Proj>
std::string id_list(const Range& items, Proj proj) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += std::to_string(proj(item));
  }
  return out;
}

// Reads a backfill cursor once until it is seen finished; a read error counts as unfinished.
bool backfill_done(Storage& storage, std::atomic<bool>& flag, std::string_view key) {
  if (flag.load(std::memory_order_relaxed)) return true;
  auto value = sync_state_get(storage, key);
  if (value && *value && **value == "done") flag.store(true, std::memory_order_relaxed);
  return flag.load(std::memory_order_relaxed);
}

base::Result<std::vector<Scored>> plain_candidates(const Connection& conn, const std::string& query_blob,
                                                   std::uint32_t budget) {
  auto stmt = VTRY(prepare_query(conn,
                                 "SELECT rowid, distance FROM content_embeddings WHERE embedding MATCH ?1 AND k = ?2 "
                                 "ORDER BY distance",
                                 kPlainTexts));
  stmt.bind_blob(1, query_blob.data(), query_blob.size()).bind(2, static_cast<std::int64_t>(std::min(budget, kMaxKnn)));
  std::vector<Scored> out;
  VTRY(collect_rows(stmt, kPlainTexts, [&](const Statement& s) -> base::Status {
    out.push_back({s.column_int64(0), static_cast<float>(s.column_double(1))});
    return {};
  }));
  return out;
}

// The prefilter ranked in up to kPrefilterParts runs of the bit table's chunks, on free readers
// at once; the nearest of the joined lists are the table's nearest. Nothing when the stored
// layout is not the expected one.
std::optional<std::vector<std::int64_t>> split_hamming_nearest(Storage& storage, const Connection& conn,
                                                               const std::string& bits, std::uint32_t limit) {
  const std::vector<std::int64_t> chunks = hamming_chunk_ids(conn);
  const std::size_t parts = std::min<std::size_t>({kPrefilterParts, storage.readers.size(), chunks.size()});
  if (parts < 2) return hamming_nearest(conn, bits, limit);
  // Open-ended first and last runs: a chunk added meanwhile still falls in one of them.
  std::vector<std::int64_t> starts{std::numeric_limits<std::int64_t>::min()};
  for (std::size_t p = 1; p < parts; ++p) starts.push_back(chunks[chunks.size() * p / parts]);
  starts.push_back(std::numeric_limits<std::int64_t>::max());
  auto answers = run_reader_parts(storage, conn, parts, [&](const Connection& on, std::size_t p) {
    const std::int64_t last = p + 1 == parts ? starts[p + 1] : starts[p + 1] - 1;
    return hamming_nearest_in_chunks(on, bits, limit, starts[p], last);
  });
  std::vector<HammingRanked> joined;
  for (auto& answer : answers) {
    if (!answer) return std::nullopt;
    joined.insert(joined.end(), answer->begin(), answer->end());
  }
  std::ranges::sort(joined);
  if (joined.size() > limit) joined.resize(limit);
  std::vector<std::int64_t> out;
  out.reserve(joined.size());
  for (const HammingRanked& r : joined) out.push_back(r.rowid);
  return out;
}

base::Result<std::vector<std::int64_t>> prefilter_candidates(Storage& storage, const Connection& conn,
                                                             const std::string& bits, std::uint32_t limit) {
  limit = std::min(limit, kMaxKnn);
  if (auto ranked = split_hamming_nearest(storage, conn, bits, limit)) return std::move(*ranked);
  auto stmt = VTRY(prepare_query(conn,
                                 "SELECT rowid FROM content_embeddings_bits WHERE embedding MATCH vec_bit(?1) "
                                 "AND k = ?2 ORDER BY distance",
                                 kPrefilterTexts));
  stmt.bind_blob(1, bits.data(), bits.size()).bind(2, static_cast<std::int64_t>(limit));
  std::vector<std::int64_t> out;
  VTRY(collect_rows(stmt, kPrefilterTexts, [&](const Statement& s) -> base::Status {
    out.push_back(s.column_int64(0));
    return {};
  }));
  return out;
}

// Keeps, in prefilter order, the candidates whose item has one of the filter's source types.
base::Status narrow_by_source(const Connection& conn, std::vector<std::int64_t>& candidates,
                              const std::vector<std::string>& types) {
  const std::string sql =
      "SELECT c.embedding_rowid FROM content_embedding_chunks AS c JOIN content_items AS i ON i.id = c.content_item_id "
      "WHERE c.embedding_rowid IN (" +
      id_list(candidates, [](std::int64_t id) { return id; }) + ")" + source_type_in_clause("i", types, 1);
  auto stmt = VTRY(prepare_query(conn, sql, kNarrowTexts));
  for (std::size_t i = 0; i < types.size(); ++i) stmt.bind(static_cast<int>(i) + 1, types[i]);
  std::unordered_map<std::int64_t, bool> kept;
  VTRY(collect_rows(stmt, kNarrowTexts, [&](const Statement& s) -> base::Status {
    kept[s.column_int64(0)] = true;
    return {};
  }));
  std::erase_if(candidates, [&](std::int64_t id) { return !kept.contains(id); });
  return {};
}

base::Status read_blob(const Statement& s, int col, std::string& out) {
  if (s.column_type(col) != SQLITE_BLOB) return base::fail("embedding is not a blob");
  out = s.column_blob(col);
  return {};
}

// The side table's rows of `ids`, scored, in row id order (the order the table answers in).
base::Result<std::vector<Scored>> gather_side_rows(const Connection& conn, std::span<const float> query,
                                                   std::span<const std::int64_t> ids) {
  std::vector<Scored> scored;
  scored.reserve(ids.size());
  std::string blob;
  const std::string sql = "SELECT rowid, embedding FROM content_embeddings_float WHERE rowid IN (" +
                          id_list(ids, [](std::int64_t id) { return id; }) + ")";
  auto stmt = VTRY(prepare_query(conn, sql, kGatherTexts));
  VTRY(collect_rows(stmt, kGatherTexts, [&](const Statement& s) -> base::Status {
    VTRY(read_blob(s, 1, blob));
    scored.push_back({s.column_int64(0), rescore_distance(query, blob)});
    return {};
  }));
  return scored;
}

// Gathers in up to kGatherParts runs of consecutive row ids, on free readers at once. Joined in
// row id order, the runs give exactly the rows and order of one gather.
base::Result<std::vector<Scored>> gather_side_rows_split(Storage& storage, const Connection& conn,
                                                         std::span<const float> query,
                                                         const std::vector<std::int64_t>& candidates) {
  const std::size_t parts =
      std::min<std::size_t>({kGatherParts, storage.readers.size(), candidates.size() / kGatherRunRows});
  if (parts < 2) return gather_side_rows(conn, query, candidates);
  std::vector<std::int64_t> ids = candidates;
  std::ranges::sort(ids);
  ids.erase(std::ranges::unique(ids).begin(), ids.end());
  std::vector<std::span<const std::int64_t>> runs;
  for (std::size_t p = 0; p < parts; ++p) {
    const std::size_t from = ids.size() * p / parts, to = ids.size() * (p + 1) / parts;
    runs.push_back(std::span<const std::int64_t>(ids).subspan(from, to - from));
  }
  auto answers = run_reader_parts(
      storage, conn, parts, [&](const Connection& on, std::size_t p) { return gather_side_rows(on, query, runs[p]); });
  std::vector<Scored> scored;
  scored.reserve(ids.size());
  for (auto& answer : answers) {
    if (!answer) return base::fail(answer.error());
    scored.insert(scored.end(), answer->begin(), answer->end());
  }
  return scored;
}

base::Result<std::vector<Scored>> rescore(Storage& storage, const Connection& conn, std::span<const float> query,
                                          const std::vector<std::int64_t>& candidates, bool use_float_side) {
  if (use_float_side) return gather_side_rows_split(storage, conn, query, candidates);
  std::vector<Scored> scored;
  scored.reserve(candidates.size());
  std::string blob;
  auto stmt = VTRY(prepare_query(conn, "SELECT embedding FROM content_embeddings WHERE rowid = ?1", kFetchTexts));
  for (std::int64_t id : candidates) {
    if (auto st = stmt.reset(); !st) return base::fail(base::Error::wrap(std::string(kFetchTexts.collect), st.error()));
    stmt.bind(1, id);
    auto row = stmt.step();
    if (!row) return base::fail(base::Error::wrap(std::string(kFetchTexts.collect), row.error()));
    if (!*row) continue;  // the vector went away meanwhile: no score
    if (auto st = read_blob(stmt, 0, blob); !st)
      return base::fail(base::Error::wrap(std::string(kFetchTexts.collect), st.error()));
    scored.push_back({id, rescore_distance(query, blob)});
  }
  return scored;
}

base::Result<std::unordered_map<std::int64_t, HydratedRow>> hydrate(const Connection& conn,
                                                                    const std::vector<Scored>& scored) {
  const std::string sql =
      "SELECT c.embedding_rowid, c.content_item_id, c.chunk_index, c.chunk_text, c.content_time, i.source_type, "
      "i.source_id, i.app_name, i.title, i.timestamp FROM content_embedding_chunks AS c "
      "JOIN content_items AS i ON i.id = c.content_item_id WHERE c.embedding_rowid IN (" +
      id_list(scored, [](const Scored& s) { return s.rowid; }) + ")";
  auto stmt = VTRY(prepare_query(conn, sql, kHydrateTexts));
  std::unordered_map<std::int64_t, HydratedRow> rows;
  VTRY(collect_rows(stmt, kHydrateTexts, [&](const Statement& s) -> base::Status {
    const std::int64_t index = s.column_int64(2);
    if (s.column_type(2) != SQLITE_INTEGER || index < 0 || index > std::numeric_limits<std::uint32_t>::max()) {
      return base::fail("chunk_index out of range");
    }
    rows[s.column_int64(0)] = HydratedRow{s.column_text(1),    static_cast<std::uint32_t>(index),
                                          s.column_text(3),    optional_text(s, 4),
                                          s.column_text(5),    s.column_text(6),
                                          optional_text(s, 7), optional_text(s, 8),
                                          s.column_text(9)};
    return {};
  }));
  return rows;
}

ContentChunkHit to_hit(HydratedRow&& row, float distance) {
  return ContentChunkHit{std::move(row.content_item_id),
                         std::move(row.source_type),
                         std::move(row.source_id),
                         row.app_name.value_or(""),
                         row.title.value_or(""),
                         std::move(row.timestamp),
                         std::move(row.chunk_text),
                         row.chunk_index,
                         1.0f - distance,
                         std::move(row.content_time)};
}

}  // namespace

std::uint32_t vector_candidate_budget(std::uint32_t k, const SearchFilter* filter) {
  return saturating_mul(k, filter != nullptr && filter->narrows() ? 8 : 3);
}

std::uint32_t vector_prefilter_limit(std::uint32_t budget) {
  return std::clamp(saturating_mul(budget, 4), kMinPrefilter, kMaxKnn);
}

bool has_direction(std::span<const float> query) {
  float nq = 0.0f;
  for (float v : query) nq += v * v;
  return std::sqrt(nq) > kSingleEpsilon;
}

float rescore_distance(std::span<const float> query, std::string_view blob) {
  const std::size_t m = std::min(query.size(), blob.size() / sizeof(float));
  float dot = 0.0f, nq = 0.0f, ne = 0.0f;
  for (std::size_t i = 0; i < m; ++i) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(blob[i * 4 + b]);
    const float e = std::bit_cast<float>(bits);
    dot += query[i] * e;
    nq += query[i] * query[i];
    ne += e * e;
  }
  const float p = std::sqrt(ne) * std::sqrt(nq);
  return p > kSingleEpsilon ? 1.0f - dot / p : 1.0f;
}

base::Result<std::vector<ContentChunkHit>> vector_search(Storage& storage, std::span<const float> query,
                                                         std::uint32_t k, const SearchFilter* filter) {
  if (!vector_search_enabled()) return base::fail("vec0 not available");
  const bool use_bits = backfill_done(storage, storage.bitvec_backfill_done, "bitvec_backfill_cursor");
  const bool use_float_side = backfill_done(storage, storage.floatside_backfill_done, "floatside_backfill_cursor");

  const auto total_start = SteadyClock::now();
  ConnGuard conn = VTRY(storage_read_conn(storage));
  const std::int64_t conn_wait_ms = elapsed_ms(total_start);

  const std::uint32_t budget = vector_candidate_budget(k, filter);
  const bool time_scoped = filter != nullptr && (filter->min_timestamp || filter->max_timestamp);
  std::int64_t prefilter_ms = 0, rescore_ms = 0;
  std::size_t prefiltered = 0, candidates = 0;

  std::vector<Scored> scored;
  if (!use_bits) {
    const auto start = SteadyClock::now();
    scored = VTRY(plain_candidates(*conn, float_blob(query), budget));
    // A query without direction is like nothing, here as on the rescoring path.
    if (!has_direction(query)) {
      for (Scored& s : scored) s.distance = 1.0f;
    }
    prefilter_ms = elapsed_ms(start);
    candidates = scored.size();
  } else {
    auto start = SteadyClock::now();
    std::vector<std::int64_t> ids =
        VTRY(prefilter_candidates(storage, *conn, quantize_to_bits(query), vector_prefilter_limit(budget)));
    prefilter_ms = elapsed_ms(start);
    if (!ids.empty() && filter != nullptr && filter->source_types && !filter->source_types->empty()) {
      VTRY(narrow_by_source(*conn, ids, *filter->source_types));
    }
    prefiltered = ids.size();
    if (ids.empty()) return std::vector<ContentChunkHit>{};
    start = SteadyClock::now();
    scored = VTRY(rescore(storage, *conn, query, ids, use_float_side));
    // NaN distances compare false both ways, so they keep their place among equals.
    std::ranges::stable_sort(scored, [](const Scored& a, const Scored& b) { return a.distance < b.distance; });
    if (scored.size() > budget) scored.resize(budget);
    candidates = scored.size();
    rescore_ms = elapsed_ms(start);
  }
  if (scored.empty()) return std::vector<ContentChunkHit>{};

  const auto hydrate_start = SteadyClock::now();
  auto rows = VTRY(hydrate(*conn, scored));
  const std::int64_t hydrate_ms = elapsed_ms(hydrate_start);

  if (const std::int64_t total_ms = elapsed_ms(total_start); total_ms >= 250) {
    log::info(kStorageTarget, "slow vector_search stages",
              {log::display("total_ms", total_ms), log::display("conn_wait_ms", conn_wait_ms),
               log::display("prefilter_ms", prefilter_ms), log::display("rescore_ms", rescore_ms),
               log::display("hydrate_ms", hydrate_ms), log::display("prefiltered", prefiltered),
               log::display("candidates", candidates), log::display("use_bits", use_bits),
               log::display("use_float_side", use_float_side), log::display("time_scoped", time_scoped)});
  }

  std::vector<ContentChunkHit> hits;
  for (const Scored& candidate : scored) {
    if (hits.size() >= k) break;
    auto row = rows.find(candidate.rowid);
    if (row == rows.end()) continue;
    if (filter != nullptr &&
        !filter_accepts(*filter, row->second.source_type, row->second.content_time.value_or(row->second.timestamp))) {
      continue;
    }
    hits.push_back(to_hit(std::move(row->second), candidate.distance));
  }
  return hits;
}

}  // namespace vantlecor::storage
