// Local search on a realistic vault: 100k content items of ~1 KB text and 200k chunk vectors
// (384 values, clustered, unit length), all deterministic, in the encrypted engine with a
// read pool. Times keyword search (word index, trigram index, both merged) and vector search
// on both paths, beside a plain in-memory cosine scan over the same vectors, and checks that
// the vector paths find the scan's top 10. Usage: search_bench [items [keyword|vector]]
// (default 100000 items, both halves);
// with VANTLECOR_SEARCH_BENCH_KEEP=1 the database is kept and reused by the next run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "storage/database.h"
#include "storage/embeddings.h"
#include "storage/keyword_search.h"
#include "storage/schema.h"
#include "storage/vector_extension.h"
#include "storage/vector_search.h"
#include "latency.h"
#include "vault_seed.h"

namespace {

using namespace vantlecor::storage;
using namespace vantlecor::bench;
using Clock = std::chrono::steady_clock;

constexpr int kQueries = 200;
constexpr int kPlainQueries = 30;
constexpr std::uint32_t kTopK = 10;

const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "vantlecor-search-bench";

// The plain floor: exact cosine against every vector in memory, top k by partial sort.
std::vector<std::int64_t> scan_top(const Seeded& s, const std::vector<float>& q, std::size_t k) {
  float nq = 0;
  for (float x : q) nq += x * x;
  std::vector<std::pair<float, std::int64_t>> d(s.vectors.size());
  for (std::size_t r = 0; r < s.vectors.size(); ++r) {
    const float* e = s.vectors[r].data();
    float dot = 0, ne = 0;
    for (int i = 0; i < kDims; ++i) {
      dot += q[i] * e[i];
      ne += e[i] * e[i];
    }
    d[r] = {1.0f - dot / (std::sqrt(ne) * std::sqrt(nq)), static_cast<std::int64_t>(r + 1)};
  }
  std::partial_sort(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k), d.end());
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < k; ++i) out.push_back(d[i].second);
  return out;
}

// The vector row ids of hits, found back through their item id and chunk index.
std::int64_t rowid_of(const ContentChunkHit& h) {
  const int item = static_cast<int>(std::strtol(h.content_item_id.c_str() + 24, nullptr, 16));
  return static_cast<std::int64_t>(item) * kChunksPerItem + h.chunk_index + 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int items = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string only = argc > 2 ? argv[2] : "";  // "keyword" or "vector": that half alone
  ok(register_vector_extension(), "vector extension");
  const char* keep_env = std::getenv("VANTLECOR_SEARCH_BENCH_KEEP");
  const bool keep = keep_env != nullptr && std::string_view(keep_env) == "1";
  const auto file = kDir / ("memory-" + std::to_string(items) + ".db");
  std::error_code ec;
  const bool reuse = keep && std::filesystem::exists(file);
  if (!reuse) std::filesystem::remove_all(kDir, ec);
  std::filesystem::create_directories(kDir);
  DbKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 29 + 3);

  std::mt19937 vocab_rng(99);
  const Vocabulary vocab(vocab_rng);
  Seeded seeded;
  {
    Connection writer = ok(storage_open_encrypted(file, key), "open");
    ok(storage_migrate(writer), "migrate");
    const auto t0 = Clock::now();
    seeded = seed(reuse ? nullptr : &writer, items, vocab);
    std::printf("%s %d items and %zu chunk vectors in %.1f s (encrypted engine, %.0f MB)\n",
                reuse ? "reused" : "seeded", items, seeded.vectors.size(), ms_since(t0) / 1000,
                std::filesystem::file_size(file) / 1e6);
    if (!reuse) {
      const SeedTimes& t = seeded.times;
      const double total = ms_since(t0) / 1000;
      std::printf(
          "  %.0f items/s; items with both full-text indexes %.1f s, vector index %.1f s, bit vectors %.1f s, "
          "float side %.1f s, chunk rows %.1f s, commits and checkpoint %.1f s, generating %.1f s\n",
          items / total, t.items, t.vectors, t.bits, t.side, t.chunks, t.commits, t.generate);
    }
  }
  Storage storage(ok(storage_open_encrypted(file, key), "open"), storage_open_read_pool(file, key));

  std::mt19937 rng(7);
  std::printf("\n%-34s %6s %9s %9s\n", "search (k or limit 10)", "runs", "p50 ms", "p95 ms");

  // Keyword search: three mid-frequency words as prefix alternatives; a fragment for trigrams.
  Latency word, trigram, merged, pruned;
  for (int i = 0; i < (only == "vector" ? 0 : kQueries); ++i) {
    std::string expr;
    for (int t = 0; t < 3; ++t) expr += (t ? " OR \"" : "\"") + vocab.words[200 + rng() % 5000] + "\"*";
    const std::string& w = vocab.words[200 + rng() % 5000];
    const std::string fragment = "\"" + (w.size() > 4 ? w.substr(1, 4) : w) + "\"";
    {
      auto conn = ok(storage_read_conn(storage), "read conn");
      auto t0 = Clock::now();
      ok(fts_table_query(*conn, "content_items_fts", expr, 30, std::nullopt), "word query");
      word.ms.push_back(ms_since(t0));
      t0 = Clock::now();
      ok(fts_table_query(*conn, "content_items_fts_trigram", fragment, 30, std::nullopt), "trigram query");
      trigram.ms.push_back(ms_since(t0));
    }
    auto t0 = Clock::now();
    ok(keyword_search(storage, expr, fragment, kTopK, nullptr), "keyword search");
    merged.ms.push_back(ms_since(t0));
    // A long question: twelve words, common ones included, pruned to the eight rarest.
    std::string question;
    for (int t = 0; t < 12; ++t) question += (t ? " OR \"" : "\"") + vocab.words[rng() % 3000] + "\"*";
    t0 = Clock::now();
    ok(keyword_search(storage, question, fragment, kTopK, nullptr), "long keyword search");
    pruned.ms.push_back(ms_since(t0));
  }
  if (only != "vector") {
    report("word index (fts_table_query)", word);
    report("trigram index (fts_table_query)", trigram);
    report("keyword_search, 3 words + trigram", merged);
    report("keyword_search, 12 words pruned", pruned);
  }
  if (only == "keyword") {
    if (!keep) std::filesystem::remove_all(kDir, ec);
    return 0;
  }

  // Vector search: queries near a cluster centre, like a question about a topic in the vault.
  std::vector<std::vector<float>> queries;
  for (int i = 0; i < kQueries; ++i) queries.push_back(near_centre(rng, seeded.centres[rng() % kClusters]));
  Latency floor;
  std::vector<std::vector<std::int64_t>> truth;
  for (const auto& q : queries) {
    const auto t0 = Clock::now();
    truth.push_back(scan_top(seeded, q, kTopK));
    floor.ms.push_back(ms_since(t0));
  }
  auto vector_run = [&](const char* name, int runs) {
    Latency l;
    int found = 0;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      auto hits = ok(vector_search(storage, queries[i], kTopK, nullptr), "vector search");
      l.ms.push_back(ms_since(t0));
      for (const auto& h : hits) found += std::ranges::count(truth[i], rowid_of(h)) > 0;
    }
    char note[64];
    std::snprintf(note, sizeof note, "top-10 agreement with the scan %.1f%%", 100.0 * found / (runs * kTopK));
    report(name, l, note);
    return l;
  };
  {
    auto conn = storage.writer.lock();
    ok(conn->exec("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('bitvec_backfill_cursor', '0'), "
                  "('floatside_backfill_cursor', '0')"),
       "cursors");
  }
  Latency plain = vector_run("vector_search, plain (vec0 scan)", kPlainQueries);
  {
    auto conn = storage.writer.lock();
    ok(conn->exec("UPDATE sync_state SET value = 'done' WHERE key IN ('bitvec_backfill_cursor', "
                  "'floatside_backfill_cursor')"),
       "cursors");
  }
  Latency prefilter = vector_run("vector_search, prefilter + rescore", kQueries);
  report("in-memory cosine scan (floor)", floor);
  std::printf("\nprefilter path p50 / scan p50 = %.2f; plain path p50 / scan p50 = %.2f\n",
              prefilter.pct(0.5) / floor.pct(0.5), plain.pct(0.5) / floor.pct(0.5));
  if (!keep) std::filesystem::remove_all(kDir, ec);
  return 0;
}
