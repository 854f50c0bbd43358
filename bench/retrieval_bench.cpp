// The keyword-and-vector retriever on the benchmarks' vault (100k items of ~1 KB text, 200k
// chunk vectors, encrypted engine with a read pool), beside its two sides alone in the same
// run: keyword_search and vector_search at k = 150, then retrieve_local_hybrid with both
// limits 150. A stub model hands back each question's seeded vector, so the model's own cost
// is not measured. Also times the evidence snippets of 150 keyword hits of 20 KB texts against
// one Unicode lower-casing pass over the same texts (the full one, without the shortcut
// base::to_lower takes for ASCII text, which the snippets take too).
// Then the content-anchor gate on a ten-word question with no anchor (every token probed, the
// gate's worst case) against keyword_search of the same question, and the planner's own work
// without a model (time-phrase detector, plan reader, window and moment) over 1,000 questions.
// Usage: retrieval_bench [items]; VANTLECOR_SEARCH_BENCH_KEEP=1 keeps and reuses the database.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include "base/text.h"
#include "base/time.h"
#include "latency.h"
#include "retrieval/arming.h"
#include "retrieval/fts_expr.h"
#include "retrieval/hybrid.h"
#include "retrieval/plan_validation.h"
#include "retrieval/query_planner.h"
#include "storage/database.h"
#include "storage/keyword_search.h"
#include "storage/schema.h"
#include "storage/snippets.h"
#include "storage/vector_extension.h"
#include "storage/vector_search.h"
#include "vault_seed.h"

namespace {

// Bytes of `text` lowered by the full Unicode lower-casing in the root locale.
std::size_t unicode_lower_size(const std::string& text) {
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  return U_FAILURE(status) ? 0 : out.size();
}

using namespace vantlecor;
using namespace vantlecor::bench;
using Clock = std::chrono::steady_clock;

constexpr int kQuestions = 100;
constexpr std::uint32_t kLimit = 150;
constexpr int kSnippetRounds = 40;
constexpr std::size_t kLongText = 20000;

const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "vantlecor-retrieval-bench";

constexpr int kNameWidth = 44;

// Answers each question with the vector seeded for it; the model's time is left out.
class SeededQueries final : public embedding::TextEmbedder {
 public:
  explicit SeededQueries(std::map<std::string, std::vector<float>> vectors) : vectors_(std::move(vectors)) {}
  std::optional<embedding::EmbeddingFiles> embedding_files_ready() const override {
    return embedding::EmbeddingFiles{"seeded", "seeded"};
  }
  base::Result<embedding::Vector> query_embedding_prefix(std::string_view query) override {
    const auto it = vectors_.find(std::string(query));
    if (it == vectors_.end()) return base::fail("no seeded vector for the question");
    return it->second;
  }
  base::Result<embedding::Vector> embed_text_lazy(std::string_view text) override {
    return query_embedding_prefix(text);
  }

 private:
  const std::map<std::string, std::vector<float>> vectors_;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int items = argc > 1 ? std::atoi(argv[1]) : 100000;
  ok(storage::register_vector_extension(), "vector extension");
  const char* keep_env = std::getenv("VANTLECOR_SEARCH_BENCH_KEEP");
  const bool keep = keep_env != nullptr && std::string_view(keep_env) == "1";
  const auto file = kDir / ("vault-" + std::to_string(items) + ".db");
  std::error_code ec;
  const bool reuse = keep && std::filesystem::exists(file);
  if (!reuse) std::filesystem::remove_all(kDir, ec);
  std::filesystem::create_directories(kDir);
  storage::DbKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 29 + 3);

  std::mt19937 vocab_rng(99);
  const Vocabulary vocab(vocab_rng);
  Seeded seeded;
  {
    Connection writer = ok(storage::storage_open_encrypted(file, key), "open");
    ok(storage::storage_migrate(writer), "migrate");
    const auto t0 = Clock::now();
    seeded = seed(reuse ? nullptr : &writer, items, vocab);
    std::printf("%s %d items and %zu chunk vectors in %.1f s\n", reuse ? "reused" : "seeded", items,
                seeded.vectors.size(), ms_since(t0) / 1000);
    // The vault as it is once the bit-vector and float-side backfills are done.
    ok(writer.exec("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('bitvec_backfill_cursor', 'done'), "
                   "('floatside_backfill_cursor', 'done')"),
       "cursors");
  }
  auto storage = std::make_shared<storage::Storage>(ok(storage::storage_open_encrypted(file, key), "open"),
                                                    storage::storage_open_read_pool(file, key));

  // Questions of three mid-frequency words, each with a vector near a cluster centre.
  std::mt19937 rng(11);
  std::vector<std::string> questions;
  std::map<std::string, std::vector<float>> vectors;
  while (questions.size() < kQuestions) {
    std::string q =
        vocab.words[200 + rng() % 5000] + " " + vocab.words[200 + rng() % 5000] + " " + vocab.words[200 + rng() % 5000];
    if (vectors.contains(q)) continue;
    vectors.emplace(q, near_centre(rng, seeded.centres[rng() % kClusters]));
    questions.push_back(std::move(q));
  }
  const retrieval::HybridSources sources{.storage = storage,
                                         .embedder = std::make_shared<SeededQueries>(vectors),
                                         .vector_index_available = +[] { return true; }};

  // One warm-up pass so every side starts with its pages in the cache.
  for (const auto& q : questions) {
    (void)storage::keyword_search(*storage, retrieval::fts_or_query(q), retrieval::fts_trigram_phrase(q), kLimit,
                                  nullptr);
    (void)storage::vector_search(*storage, vectors[q], kLimit, nullptr);
  }

  std::printf("\n%-44s %6s %9s %9s\n", "search (limits 150)", "runs", "p50 ms", "p95 ms");
  Latency keyword, vector, hybrid;
  std::size_t fused = 0, both = 0;
  for (const auto& q : questions) {
    auto t0 = Clock::now();
    ok(storage::keyword_search(*storage, retrieval::fts_or_query(q), retrieval::fts_trigram_phrase(q), kLimit, nullptr),
       "keyword search");
    keyword.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    ok(storage::vector_search(*storage, vectors[q], kLimit, nullptr), "vector search");
    vector.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    const auto found = retrieval::retrieve_local_hybrid(sources, q, std::nullopt, nullptr, kLimit, kLimit);
    hybrid.ms.push_back(ms_since(t0));
    fused += found.size();
    for (const auto& c : found) both += c.hits.size() == 2;
  }
  report("keyword_search alone, k = 150", keyword, "", kNameWidth);
  report("vector_search alone, k = 150", vector, "", kNameWidth);
  char note[96];
  std::snprintf(note, sizeof note, "%.0f candidates a question, %.1f found by both", double(fused) / kQuestions,
                double(both) / kQuestions);
  report("retrieve_local_hybrid, limits 150 and 150", hybrid, note, kNameWidth);
  const double slower = std::max(keyword.pct(0.5), vector.pct(0.5));
  std::printf("hybrid p50 / slower baseline p50 = %.2f (target at most 1.2)\n", hybrid.pct(0.5) / slower);

  // Snippets: 150 keyword hits of 20 KB texts, each holding the question's words somewhere.
  std::vector<std::string> texts;
  std::mt19937 text_rng(5);
  const std::string& question = questions.front();
  for (std::uint32_t i = 0; i < kLimit; ++i) {
    std::string text;
    while (text.size() < kLongText) {
      const std::string& w = vocab.draw(text_rng);
      text += text_rng() % 9 == 0 ? std::string(1, static_cast<char>(w[0] - 'a' + 'A')) + w.substr(1) : w;
      text += text_rng() % 14 == 0 ? ". " : " ";
    }
    text.insert(text_rng() % (text.size() - 100), " " + question + " ");
    texts.push_back(std::move(text));
  }
  Latency snippets, lowering;
  std::size_t kept_chars = 0;
  for (int round = 0; round < kSnippetRounds; ++round) {
    auto t0 = Clock::now();
    for (const auto& t : texts) kept_chars += base::char_count(storage::evidence_snippet(t, question, 1500));
    snippets.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    std::size_t lowered = 0;
    for (const auto& t : texts) lowered += unicode_lower_size(t);
    lowering.ms.push_back(ms_since(t0));
    if (lowered == 0) return 1;
  }
  std::printf("\n%-44s %6s %9s %9s\n", "150 texts of 20 KB", "runs", "p50 ms", "p95 ms");
  report("evidence_snippet of each, 1500 characters", snippets, "", kNameWidth);
  report("full Unicode lower-casing of each", lowering, "", kNameWidth);
  std::printf("snippets p50 / lower-casing p50 = %.2f (target at most 2); %.0f characters a snippet\n",
              snippets.pct(0.5) / lowering.pct(0.5), double(kept_chars) / (kSnippetRounds * kLimit));

  // The gate's worst case: ten common words, each in far more than one item in twenty.
  std::string common;
  for (int i = 0; i < 10; ++i) common += (i ? " " : "") + vocab.words[static_cast<std::size_t>(i)];
  std::printf("\n%-44s %6s %9s %9s\n", "ten common words, no anchor", "runs", "p50 ms", "p95 ms");
  Latency gate, keyword_same;
  std::printf("anchor candidates: %zu\n", retrieval::anchor_candidates(common).size());
  for (int round = 0; round < 30; ++round) {
    auto t0 = Clock::now();
    if (!retrieval::content_anchor_gate(*storage, common)) std::printf("unexpected: an anchor was found\n");
    gate.ms.push_back(ms_since(t0));
    t0 = Clock::now();
    ok(storage::keyword_search(*storage, retrieval::fts_or_query(common), retrieval::fts_trigram_phrase(common), kLimit,
                               nullptr),
       "keyword search");
    keyword_same.ms.push_back(ms_since(t0));
  }
  report("content_anchor_gate", gate, "", kNameWidth);
  report("keyword_search of the same question", keyword_same, "", kNameWidth);
  std::printf("gate p50 / keyword_search p50 = %.2f (target at most 1)\n", gate.pct(0.5) / keyword_same.pct(0.5));

  // The planner without models: 1,000 questions through the detector, the plan reader and the
  // window and moment steps.
  const std::array<std::string_view, 5> phrasings = {"what was I doing yesterday at 3pm",
                                                     "what did I do between 2 and 4pm yesterday",
                                                     "summarize my week", "emails from Ana about the budget",
                                                     "what happened this afternoon on the turbine deal"};
  const std::string reply =
      R"({"intent":"semantic","data_types":["email","capture"],"time":{"kind":"named","value":"yesterday",)"
      R"("day_part":"afternoon","at":"15:00"},"focus":"mixed","lang":"en","semantic_subqueries":["budget","turbine deal"]})";
  base::ManualClock planning_clock(*base::parse_rfc3339("2026-03-04T15:30:00Z"));
  std::size_t moments = 0;
  const auto t_plan = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    const std::string question = std::string(phrasings[static_cast<std::size_t>(i) % phrasings.size()]) + " #" +
                                 std::to_string(i);
    const auto detected = retrieval::plan::parse_relative_day_phrase(question, planning_clock);
    auto plan = retrieval::plan::StructuredPlan::parse(reply);
    retrieval::plan::validate_time_spec(plan, question, planning_clock.now());
    moments += retrieval::plan_timing(question, plan, detected, planning_clock.now()).moment.has_value();
  }
  std::printf("\nplanner without models, 1,000 questions: %.2f ms in all (%zu moments)\n", ms_since(t_plan), moments);

  if (!keep) std::filesystem::remove_all(kDir, ec);
  return 0;
}
