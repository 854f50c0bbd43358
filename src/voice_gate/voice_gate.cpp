#include "voice_gate/voice_gate.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/log.h"
#include "base/text.h"

namespace vantlecor::voice_gate {

namespace {

template <std::size_t N>
std::optional<std::vector<embedding::Vector>> embed_exemplars(embedding::TextEmbedder& model,
                                                              const std::array<std::string_view, N>& phrases) {
  std::vector<embedding::Vector> out;
  out.reserve(N);
  for (std::string_view phrase : phrases) {
    auto v = model.query_embedding_prefix(phrase);
    if (!v) return std::nullopt;  // the first failure ends the build, silently
    out.push_back(std::move(*v));
  }
  return out;
}

// The largest dot product of `query` with any of `set`, each over the shorter length; a
// product that is not a number never replaces a number.
float best_similarity(const embedding::Vector& query, const std::vector<embedding::Vector>& set) {
  float best = std::numeric_limits<float>::lowest();
  for (const embedding::Vector& v : set) {
    const std::size_t n = std::min(query.size(), v.size());
    float dot = 0.0f;
    for (std::size_t i = 0; i < n; ++i) dot += query[i] * v[i];
    if (dot > best) best = dot;
  }
  return best;
}

}  // namespace

std::shared_ptr<const ExemplarEmbeddings> ExemplarCache::get(embedding::TextEmbedder& model) {
  {
    auto slot = slot_.lock();
    // A poisoned slot counts as empty.
    if (!slot.poisoned() && *slot) return *slot;
  }
  auto ground = embed_exemplars(model, kGroundExemplars);
  if (!ground) return nullptr;
  auto no_ground = embed_exemplars(model, kNoGroundExemplars);
  if (!no_ground) return nullptr;
  auto built =
      std::make_shared<const ExemplarEmbeddings>(ExemplarEmbeddings{std::move(*ground), std::move(*no_ground)});
  {
    auto slot = slot_.lock();
    if (!slot.poisoned()) *slot = built;
  }
  log::info(kTarget, "voice gate: exemplar-embedding cache built",
            {log::display("ground", built->ground.size()), log::display("no_ground", built->no_ground.size())});
  return built;
}

bool ExemplarCache::ready() {
  auto slot = slot_.lock();
  return !slot.poisoned() && *slot != nullptr;
}

ExemplarCache& exemplar_cache() {
  static ExemplarCache cache;
  return cache;
}

std::shared_ptr<const ExemplarEmbeddings> exemplar_embedding_cache(embedding::TextEmbedder& model) {
  return exemplar_cache().get(model);
}

bool exemplar_cache_ready() { return exemplar_cache().ready(); }

void prewarm_exemplar_cache(std::shared_ptr<embedding::TextEmbedder> model, ExemplarCache& cache,
                            base::ThreadPool& pool) {
  (void)pool.post([model = std::move(model), &cache] { (void)cache.get(*model); });  // dropped after shutdown
}

bool is_document_lookup_request(std::string_view instruction) {
  static constexpr std::string_view kPhrases[] = {"look up", "pull up"};
  static constexpr std::string_view kVerbs[] = {"find", "pull",   "grab", "fetch", "check",
                                                "get",  "search", "use",  "quote"};
  static constexpr std::string_view kNouns[] = {"document",     "report", "file",    "spreadsheet", "doc",
                                                "pdf",          "notes",  "invoice", "receipt",     "contract",
                                                "presentation", "deck",   "summary"};
  const std::string text = base::to_lower(base::trim_unicode(instruction));
  for (std::string_view phrase : kPhrases) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  bool verb = false;
  bool noun = false;
  for (std::string_view word : base::split_at_non_alphanumeric(text)) {
    verb = verb || std::find(std::begin(kVerbs), std::end(kVerbs), word) != std::end(kVerbs);
    noun = noun || std::find(std::begin(kNouns), std::end(kNouns), word) != std::end(kNouns);
  }
  return verb && noun;
}

std::optional<VoiceGateScores> voice_gate_score(embedding::TextEmbedder& model, ExemplarCache& cache,
                                                std::string_view instruction) {
  auto exemplars = cache.get(model);
  if (!exemplars) return std::nullopt;
  auto query = model.query_embedding_prefix(instruction);
  if (!query) return std::nullopt;
  return VoiceGateScores{best_similarity(*query, exemplars->ground), best_similarity(*query, exemplars->no_ground)};
}

namespace {

// Shared by the waiting side and the scoring task; the task keeps it alive after a deadline.
struct GateRun {
  std::mutex mutex;
  bool done = false;                      // guarded by mutex
  std::optional<VoiceGateScores> result;  // guarded by mutex
  base::Wakeup finished;
};

}  // namespace

std::optional<VoiceGateScores> voice_gate_check(std::shared_ptr<embedding::TextEmbedder> model, std::string instruction,
                                                base::Clock& clock, ExemplarCache& cache, base::ThreadPool& pool) {
  auto run = std::make_shared<GateRun>();
  const base::SteadyTime deadline = clock.steady_now() + kGateBudget;
  const bool queued = pool.post([run, model = std::move(model), instruction = std::move(instruction), &cache] {
    std::optional<VoiceGateScores> result;
    try {
      result = voice_gate_score(*model, cache, instruction);
    } catch (...) {
      result.reset();  // a failed step is no answer
    }
    {
      std::lock_guard lock(run->mutex);
      run->done = true;
      run->result = result;
    }
    run->finished.notify();
  });
  if (!queued) return std::nullopt;
  while (true) {
    {
      std::lock_guard lock(run->mutex);
      if (run->done) return run->result;
    }
    if (clock.steady_now() >= deadline) return std::nullopt;
    if (clock.wait_for(run->finished, deadline - clock.steady_now()) == base::WaitResult::TimedOut) {
      return std::nullopt;
    }
  }
}

void embedding_warm_up(embedding::TextEmbedder& model) { (void)model.query_embedding_prefix("warm"); }

void start_embedding_warm_up(std::shared_ptr<embedding::TextEmbedder> model, base::ThreadPool& pool) {
  (void)pool.post([model = std::move(model)] { embedding_warm_up(*model); });
}

}  // namespace vantlecor::voice_gate
