#include "retrieval/graph_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "retrieval/weights.h"
#include "retrieval/words.h"

namespace vantlecor::retrieval {

std::atomic<std::int32_t> graph_max_hops_override{-1};
std::atomic<std::uint8_t> graph_semantic_scoring_override{255};
SemanticTrace graph_semantic_trace;

namespace {

constexpr std::string_view kGraphTarget = "vantlecor_desktop_lib::retrieval::graph_stream";
constexpr std::size_t kMinSeedBytes = 4;
constexpr float kHopDecay = 0.55f;

constexpr std::array<std::string_view, 25> kSeedStopWords = {
    "what",  "when",  "from",  "into",   "than",   "that",     "them",     "they",  "this",
    "with",  "your",  "have",  "where",  "which",  "while",    "would",    "could", "about",
    "after", "their", "today", "should", "before", "tomorrow", "yesterday"};

// Letters, digits, "@" and "-": a seed word keeps an address or a hyphenated name whole.
bool is_seed_char(char32_t c) { return c == '@' || c == '-' || base::is_alphanumeric(c); }

float fact_base_score(const storage::RelationshipTriple& row, base::SystemTime now) {
  return graph_predicate_weight(row.predicate) * graph_recency_factor(row.valid_from, now);
}

// Dot product of equal, non-empty lengths, else 0; never negative.
float sentence_similarity(const embedding::Vector& a, const embedding::Vector& b) {
  if (a.empty() || a.size() != b.size()) return 0.0f;
  float dot = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
  return std::max(dot, 0.0f);
}

void sort_facts_by_score(std::vector<ScoredTriple>& facts) {
  std::ranges::stable_sort(facts, [](const ScoredTriple& a, const ScoredTriple& b) { return a.score > b.score; });
}

// The state of one walk. `found` keeps the order in which facts were first reached.
class Walk {
 public:
  Walk(storage::Storage& storage, std::uint32_t max_hops, base::SystemTime now)
      : storage_(storage), max_hops_(max_hops), now_(now) {}

  void seed(const std::vector<storage::RelationshipTriple>& facts) {
    for (const auto& fact : facts) {
      queue_.emplace_back(fact.subject_entity_hash, 1);
      if (fact.object_entity_hash && !fact.object_entity_hash->empty())
        queue_.emplace_back(*fact.object_entity_hash, 1);
      record(fact, 0);
    }
  }

  void run() {
    while (!queue_.empty()) {
      auto [entity, hop] = std::move(queue_.front());
      queue_.pop_front();
      if (hop > max_hops_ || visited_.contains(entity)) continue;
      if (visited_.size() >= kGraphMaxEntities) break;
      visited_.insert(entity);
      expand(entity, hop);
    }
  }

  std::vector<ScoredTriple> scored() && {
    std::vector<ScoredTriple> out;
    out.reserve(found_.size());
    for (Found& f : found_) {
      const float decay = std::pow(kHopDecay, static_cast<float>(f.hop));
      out.push_back({decay * fact_base_score(f.row, now_), std::move(f.row)});
    }
    return out;
  }

 private:
  struct Found {
    storage::RelationshipTriple row;
    std::uint32_t hop;
  };

  // The facts of an entity, as subject then as object; a failed read counts as none.
  std::vector<ScoredTriple> facts_of(const std::string& entity) {
    std::vector<ScoredTriple> rows;
    for (auto* read : {&storage::query_active_triples_by_subject, &storage::query_active_triples_by_object}) {
      auto got = read(storage_, entity);
      if (!got) continue;
      for (auto& row : *got) {
        const float score = fact_base_score(row, now_);
        rows.push_back({score, std::move(row)});
      }
    }
    return rows;
  }

  void expand(const std::string& entity, std::uint32_t hop) {
    std::vector<ScoredTriple> rows = facts_of(entity);
    sort_facts_by_score(rows);
    if (rows.size() > kGraphFactsPerEntity) rows.resize(kGraphFactsPerEntity);
    for (const ScoredTriple& r : rows) {
      record(r.row, hop);
      if (hop >= max_hops_) continue;
      const auto& row = r.row;
      if (row.subject_entity_hash != entity && !visited_.contains(row.subject_entity_hash))
        queue_.emplace_back(row.subject_entity_hash, hop + 1);
      if (row.object_entity_hash && !row.object_entity_hash->empty() && *row.object_entity_hash != entity &&
          !visited_.contains(*row.object_entity_hash))
        queue_.emplace_back(*row.object_entity_hash, hop + 1);
    }
  }

  // A new fact is kept at `hop`; one already found keeps the lower of the two hops.
  void record(const storage::RelationshipTriple& row, std::uint32_t hop) {
    const auto [it, added] = at_.try_emplace(row.id, found_.size());
    if (added) {
      found_.push_back({row, hop});
    } else {
      found_[it->second].hop = std::min(found_[it->second].hop, hop);
    }
  }

  storage::Storage& storage_;
  const std::uint32_t max_hops_;
  const base::SystemTime now_;
  std::vector<Found> found_;
  std::unordered_map<std::int64_t, std::size_t> at_;
  std::unordered_set<std::string> visited_;
  std::deque<std::pair<std::string, std::uint32_t>> queue_;
};

std::uint32_t seed_limit_for(std::uint32_t k) {
  const std::uint64_t twice = 2 * static_cast<std::uint64_t>(k);
  // Beyond the signed 32-bit range the seed read has no limit.
  return twice <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
             ? static_cast<std::uint32_t>(twice)
             : std::numeric_limits<std::uint32_t>::max();
}

using TripleRows = base::Result<std::vector<storage::RelationshipTriple>>;
using ScoredRows = base::Result<std::vector<ScoredTriple>>;

std::vector<RetrievalCandidate> multihop_run(const VaultReads& reads, std::shared_ptr<embedding::TextEmbedder> embedder,
                                             std::vector<std::string> seeds, std::string_view question, std::uint32_t k,
                                             std::uint32_t max_hops, bool semantic, std::stop_token stop) {
  auto ran = run_storage_step<ScoredRows>(
      *reads.pool,
      [storage = reads.storage, embedder = std::move(embedder), seeds = std::move(seeds), query = std::string(question),
       k, max_hops, semantic, now = reads.clock->now()] {
        return graph_candidates_multihop(*storage, seeds, query, embedder.get(), k, seed_limit_for(k), max_hops,
                                         semantic, now);
      },
      std::move(stop));
  if (!ran) return {};
  auto facts = step_value(*ran, kGraphTarget, "graph_candidates_multihop: join error",
                          "graph_candidates_multihop: storage error");
  if (!facts || facts->empty()) return {};
  return graph_triples_to_candidates(std::move(*facts), k);
}

std::vector<RetrievalCandidate> single_hop_run(const VaultReads& reads, std::vector<std::string> seeds, std::uint32_t k,
                                               std::stop_token stop) {
  const std::size_t token_count = seeds.size();
  auto ran = run_storage_step<TripleRows>(
      *reads.pool,
      [storage = reads.storage, seeds = std::move(seeds), k] {
        return storage::query_active_triples_matching_text(*storage, seeds, seed_limit_for(k));
      },
      std::move(stop));
  if (!ran) return {};
  auto rows = step_value(*ran, kGraphTarget, "graph_candidates: join error", "graph_candidates: storage error");
  if (!rows || rows->empty()) return {};
  const base::SystemTime now = reads.clock->now();
  std::vector<ScoredTriple> scored;
  scored.reserve(rows->size());
  for (auto& row : *rows) {
    const float score = fact_base_score(row, now);
    scored.push_back({score, std::move(row)});
  }
  std::vector<RetrievalCandidate> out = graph_triples_to_candidates(std::move(scored), k);
  log::debug(kGraphTarget, "graph_candidates: emitted ranked triples for fusion",
             {log::display("token_count", token_count), log::display("emitted", out.size())});
  return out;
}

}  // namespace

void arm_semantic_trace() {
  std::lock_guard lock(graph_semantic_trace.mutex);
  graph_semantic_trace.records.emplace();
}

std::optional<std::vector<SemanticScoreRecord>> take_semantic_trace() {
  std::lock_guard lock(graph_semantic_trace.mutex);
  return std::exchange(graph_semantic_trace.records, std::nullopt);
}

std::vector<std::string> graph_stream_seed(std::string_view query) {
  std::vector<std::string> seeds;
  for (std::string_view run : character_runs(query, is_seed_char)) {
    std::string word = base::to_lower(base::trim_unicode(run));
    if (word.size() < kMinSeedBytes) continue;
    if (std::ranges::find(kSeedStopWords, word) != kSeedStopWords.end()) continue;
    if (std::ranges::find(seeds, word) != seeds.end()) continue;
    seeds.push_back(std::move(word));
    if (seeds.size() == kGraphMaxSeeds) break;
  }
  return seeds;
}

std::string fact_sentence(const storage::RelationshipTriple& row) {
  return row.subject_display_name + " " + row.predicate + " " + row.object_value;
}

float graph_recency_factor(std::string_view valid_from, base::SystemTime now) {
  const auto from = base::parse_rfc3339(valid_from);
  if (!from) return 1.0f;
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *from).count();
  if (age < 172'800) return 1.1f;
  if (age < 691'200) return 1.05f;
  if (age < 2'678'400) return 1.0f;
  return 0.9f;
}

base::Result<std::vector<ScoredTriple>> graph_candidates_multihop(
    storage::Storage& storage, const std::vector<std::string>& seeds, std::string_view query,
    embedding::TextEmbedder* embedder, std::uint32_t limit, std::uint32_t seed_limit, std::uint32_t max_hops,
    bool semantic, base::SystemTime now) {
  auto seed_facts = VTRY(storage::query_active_triples_matching_text(storage, seeds, seed_limit));
  if (seed_facts.empty()) return std::vector<ScoredTriple>{};
  Walk walk(storage, max_hops, now);
  walk.seed(seed_facts);
  walk.run();
  std::vector<ScoredTriple> facts = std::move(walk).scored();
  if (embedder != nullptr && semantic && facts.size() >= 2 && embedder->embedding_files_ready())
    semantic_reweight(facts, query, *embedder, limit);
  return facts;
}

void semantic_reweight(std::vector<ScoredTriple>& facts, std::string_view query, embedding::TextEmbedder& embedder,
                       std::uint32_t limit) {
  const std::size_t keep = std::max(limit, kGraphMinReweighted);
  if (facts.size() > keep) {
    sort_facts_by_score(facts);
    facts.resize(keep);
  }
  auto query_vector = embedder.query_embedding_prefix(query);
  if (!query_vector) {
    log::warn(kGraphTarget, "semantic_reweight: query embed failed; using base scores",
              {log::text("error", query_vector.error().chain())});
    return;
  }
  for (ScoredTriple& fact : facts) {
    std::string sentence = fact_sentence(fact.row);
    auto vector = embedder.embed_text_lazy(sentence);
    const float sim = vector ? sentence_similarity(*query_vector, *vector) : 0.0f;
    const float before = fact.score;
    fact.score = before * (1.0f + 2.0f * sim);
    std::lock_guard lock(graph_semantic_trace.mutex);
    if (graph_semantic_trace.records)
      graph_semantic_trace.records->push_back({std::move(sentence), before, sim, fact.score});
  }
}

std::vector<RetrievalCandidate> graph_triples_to_candidates(std::vector<ScoredTriple> facts, std::uint32_t limit) {
  sort_facts_by_score(facts);
  if (facts.size() > limit) facts.resize(limit);
  std::vector<RetrievalCandidate> out;
  out.reserve(facts.size());
  for (std::size_t i = 0; i < facts.size(); ++i) {
    storage::RelationshipTriple& row = facts[i].row;
    const auto rank = static_cast<std::uint32_t>(i + 1);
    std::string sentence = fact_sentence(row);
    out.push_back(RetrievalCandidate{
        .id = "triple:" + std::to_string(row.id),
        .source_type = "GraphTriple",
        .title = sentence,
        .timestamp = std::move(row.valid_from),
        .text = std::move(sentence),
        .hits = {{"graph-stream", rank, facts[i].score}},
        .source_id = row.source_message_id ? std::optional(std::to_string(*row.source_message_id)) : std::nullopt,
        .origin = std::move(row.source_channel),
        .interruption_level = std::nullopt,
        .score = 1.0f / (static_cast<float>(rank) + 60.0f),
        .email = std::nullopt,
    });
  }
  return out;
}

std::vector<RetrievalCandidate> retrieve_graph_stream(const VaultReads& reads,
                                                      std::shared_ptr<embedding::TextEmbedder> embedder, bool armed,
                                                      std::string_view question, std::uint32_t limit,
                                                      std::stop_token stop) {
  if (!armed) return {};
  const std::uint32_t k = limit == 0 ? kGraphDefaultLimit : limit;
  const std::int32_t hops_override = graph_max_hops_override.load();
  const std::uint32_t max_hops = hops_override == -1 ? kGraphDefaultMaxHops : static_cast<std::uint32_t>(hops_override);
  const bool semantic = graph_semantic_scoring_override.load() != 0;
  std::vector<std::string> seeds = graph_stream_seed(question);
  if (seeds.empty()) return {};
  if (max_hops == 0) return single_hop_run(reads, std::move(seeds), k, std::move(stop));
  return multihop_run(reads, std::move(embedder), std::move(seeds), question, k, max_hops, semantic, std::move(stop));
}

}  // namespace vantlecor::retrieval
