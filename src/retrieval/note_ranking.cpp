#include "retrieval/note_ranking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/log.h"
#include "retrieval/personal_facts.h"
#include "storage/database.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::string_view kInferenceTarget = "vantlecor_desktop_lib::commands::inference";

// NaN below every number, so that the orders stay strict.
float order_key(float similarity) {
  return std::isnan(similarity) ? -std::numeric_limits<float>::infinity() : similarity;
}

struct Scored {
  std::size_t shared = 0;
  float similarity = 0.0f;
  bool always_kept = false;
  storage::AssistantNote note;
};

}  // namespace

float note_similarity(std::span<const float> question, std::span<const float> note) {
  const std::size_t m = std::min(question.size(), note.size());
  float dot = 0.0f;
  float qq = 0.0f;
  float nn = 0.0f;
  for (std::size_t i = 0; i < m; ++i) {
    dot += question[i] * note[i];
    qq += question[i] * question[i];
    nn += note[i] * note[i];
  }
  const float norms = std::sqrt(qq) * std::sqrt(nn);
  if (!(norms > std::numeric_limits<float>::epsilon())) return 0.0f;
  return 1.0f - (1.0f - dot / norms);
}

std::optional<float> relevance_floor(std::span<const float> similarities) {
  if (similarities.size() < kNoteFloorMinNotes) return std::nullopt;
  std::vector<float> sorted(similarities.begin(), similarities.end());
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::ranges::nth_element(sorted, middle, [](float a, float b) { return order_key(a) < order_key(b); });
  return *middle + kNoteFloorMargin;
}

std::optional<std::vector<RankedNote>> rank_notes_by_embedding(std::string_view question,
                                                               const std::unordered_set<std::string>& question_words,
                                                               std::vector<storage::AssistantNoteWithEmbedding> notes,
                                                               storage::Storage& storage,
                                                               embedding::TextEmbedder& embedder) {
  const auto asked = embedder.query_embedding_prefix(question);
  if (!asked) return std::nullopt;
  const std::span<const float> q = *asked;

  std::vector<Scored> scored;
  scored.reserve(notes.size());
  std::vector<float> similarities;
  similarities.reserve(notes.size());
  std::size_t attempts = 0;
  for (auto& row : notes) {
    float similarity = 0.0f;
    if (row.embedding) {
      similarity = note_similarity(q, *row.embedding);
    } else if (attempts < kMaxNoteEmbeddingsPerCall) {
      ++attempts;
      if (auto fresh = embedder.embed_text_lazy(row.note.content)) {
        // A vector that cannot be stored is embedded again on a later question.
        (void)storage::store_note_embedding(storage, row.note.id, *fresh);
        similarity = note_similarity(q, *fresh);
      } else {
        log::warn(kInferenceTarget, "note embed failed",
                  {log::display("note_id", row.note.id), log::text("error", fresh.error().chain())});
      }
    }
    similarities.push_back(similarity);
    scored.push_back({.shared = shared_word_count(row.note.content, question_words),
                      .similarity = similarity,
                      .always_kept = always_kept_note(row.note.source),
                      .note = std::move(row.note)});
  }

  const std::optional<float> floor = relevance_floor(similarities);
  std::vector<Scored> kept;
  for (auto& s : scored) {
    const float threshold = s.always_kept ? kAlwaysKeptNoteThreshold : kNoteThreshold;
    const bool by_meaning = (!floor || s.similarity >= *floor) && s.similarity >= threshold;
    if (s.shared >= 1 || by_meaning) kept.push_back(std::move(s));
  }
  std::ranges::stable_sort(kept, [](const Scored& a, const Scored& b) {
    const float sa = order_key(a.similarity);
    const float sb = order_key(b.similarity);
    if (sa != sb) return sa > sb;
    if (a.shared != b.shared) return a.shared > b.shared;
    if (a.always_kept != b.always_kept) return a.always_kept;
    return a.note.last_reinforced_at > b.note.last_reinforced_at;
  });
  if (kept.size() > kMaxRankedNotes) kept.resize(kMaxRankedNotes);
  std::vector<RankedNote> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back({k.similarity, std::move(k.note)});
  return out;
}

}  // namespace vantlecor::retrieval
