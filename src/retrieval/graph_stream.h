// Facts about the people and things a question names, from the vault's relationship graph:
// the active facts whose subject or object holds one of the question's seed words, then, step
// by step, the facts about the entities those facts link (who owes what, who reports to whom),
// up to two steps away. Each fact is scored by its predicate, its age and its distance, and,
// when the embedding model is there, by how near its sentence lies to the question. The best
// become "GraphTriple" candidates. Logs under "vantlecor_desktop_lib::retrieval::graph_stream".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"
#include "embedding/lazy.h"
#include "retrieval/candidate.h"
#include "retrieval/vault_reads.h"
#include "storage/relationship_triples.h"

namespace vantlecor::retrieval {

inline constexpr std::uint32_t kGraphDefaultLimit = 25;
inline constexpr std::uint32_t kGraphDefaultMaxHops = 2;
inline constexpr std::size_t kGraphMaxSeeds = 5;
inline constexpr std::size_t kGraphFactsPerEntity = 8;
inline constexpr std::size_t kGraphMaxEntities = 64;
inline constexpr std::uint32_t kGraphMinReweighted = 16;

// Set by the retrieval evaluation, read once when a run starts. The hop count: -1 unset (2
// hops), else the maximum, 0 choosing the single-step form. Semantic scoring: 255 unset (on),
// 0 off, anything else on.
extern std::atomic<std::int32_t> graph_max_hops_override;
extern std::atomic<std::uint8_t> graph_semantic_scoring_override;

// One fact's semantic re-weighting, as the evaluation reads it back.
struct SemanticScoreRecord {
  std::string text;  // the fact sentence
  float base_score = 0.0f;
  float similarity = 0.0f;
  float final_score = 0.0f;
  bool operator==(const SemanticScoreRecord&) const = default;
};

// `mutex` guards `records`, which is present only while the evaluation has armed the trace;
// each re-weighted fact then appends one record.
struct SemanticTrace {
  std::mutex mutex;
  std::optional<std::vector<SemanticScoreRecord>> records;
};
extern SemanticTrace graph_semantic_trace;

// Arms the trace with an empty list; take_semantic_trace takes the list back and disarms it.
void arm_semantic_trace();
std::optional<std::vector<SemanticScoreRecord>> take_semantic_trace();

struct ScoredTriple {
  float score = 0.0f;
  storage::RelationshipTriple row;
};

// The question's seed words, at most 5: runs of letters, digits, "@" and "-", lower-cased,
// of at least 4 bytes, less the stop words ("what", "with", "tomorrow", ...) and repeats.
std::vector<std::string> graph_stream_seed(std::string_view query);

// "{subject} {predicate} {object}".
std::string fact_sentence(const storage::RelationshipTriple& row);

// 1.1 for a fact valid from under 2 days before `now` (or after it), 1.05 under 8 days, 1.0
// under 31 days, else 0.9; 1.0 when `valid_from` does not parse.
float graph_recency_factor(std::string_view valid_from, base::SystemTime now);

// The walk from the seed facts (at most `seed_limit`), up to `max_hops` steps and 64 expanded
// entities, keeping each entity's best 8 facts; every fact scored 0.55^hop × predicate weight
// × recency, then re-weighted by meaning when `embedder` is given, `semantic` is on, at least
// two facts were found and the model's files are there. A failed seed read is the error; a
// failed read for one entity counts as no facts. Blocking.
base::Result<std::vector<ScoredTriple>> graph_candidates_multihop(
    storage::Storage& storage, const std::vector<std::string>& seeds, std::string_view query,
    embedding::TextEmbedder* embedder, std::uint32_t limit, std::uint32_t seed_limit, std::uint32_t max_hops,
    bool semantic, base::SystemTime now);

// Keeps the best max(limit, 16) facts and multiplies each score by 1 + 2 × its sentence's
// similarity to the query (a dot product, 0 when it cannot be had, never negative). A failed
// query embedding leaves every score as it is, with one warning. Blocking.
void semantic_reweight(std::vector<ScoredTriple>& facts, std::string_view query, embedding::TextEmbedder& embedder,
                       std::uint32_t limit);

// The best `limit` facts (equal scores keep their order) as candidates with one
// "graph-stream" hit carrying the fact's score; candidate r scores 1 / (r + 60).
std::vector<RetrievalCandidate> graph_triples_to_candidates(std::vector<ScoredTriple> facts, std::uint32_t limit);

// The retriever's run: nothing when not armed or without seed words (then nothing is read);
// the walk, or with the hop override at 0 the seed facts alone scored by predicate and age.
// `limit` 0 means 25; the graph is asked for twice the limit. A failed run is logged once and
// gives none. Blocks; none once `stop` is requested.
std::vector<RetrievalCandidate> retrieve_graph_stream(const VaultReads& reads,
                                                      std::shared_ptr<embedding::TextEmbedder> embedder, bool armed,
                                                      std::string_view question, std::uint32_t limit,
                                                      std::stop_token stop = {});

}  // namespace vantlecor::retrieval
