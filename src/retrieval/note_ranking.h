// The durable notes about the user that lie close in meaning to a question: the question is
// embedded as a search query, each active note's stored vector is compared with it, notes
// without a vector yet are embedded (at most 64 a call) and their vectors stored, and the
// notes worth quoting come back best first. Blocking: one task on the caller's worker. Logs to
// "vantlecor_desktop_lib::commands::inference".
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "embedding/lazy.h"
#include "storage/assistant_notes.h"

namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::retrieval {

inline constexpr std::size_t kMaxNoteEmbeddingsPerCall = 64;
inline constexpr std::size_t kMaxRankedNotes = 12;
// From this many notes on, a note kept by meaning must also clear the middle similarity + 0.08.
inline constexpr std::size_t kNoteFloorMinNotes = 5;
inline constexpr float kNoteFloorMargin = 0.08f;
inline constexpr float kAlwaysKeptNoteThreshold = 0.30f;
inline constexpr float kNoteThreshold = 0.35f;

struct RankedNote {
  float similarity = 0.0f;
  storage::AssistantNote note;
  bool operator==(const RankedNote&) const = default;
};

// The cosine over the first min(|q|, |n|) components, in 32-bit floats; 0 when the product of
// the norms is not above the float epsilon.
float note_similarity(std::span<const float> question, std::span<const float> note);

// The middle similarity (index n / 2 of the sorted list) + 0.08; none below five notes.
std::optional<float> relevance_floor(std::span<const float> similarities);

// None when the question cannot be embedded; else at most 12 notes that share a word with the
// question or clear the floor and their threshold (0.30 for always-kept notes, 0.35 others),
// by similarity, shared words, always-kept first, then the later `last_reinforced_at`. A vector
// that fails to store is still used; a note that fails to embed scores 0 ("note embed failed").
std::optional<std::vector<RankedNote>> rank_notes_by_embedding(std::string_view question,
                                                               const std::unordered_set<std::string>& question_words,
                                                               std::vector<storage::AssistantNoteWithEmbedding> notes,
                                                               storage::Storage& storage,
                                                               embedding::TextEmbedder& embedder);

}  // namespace vantlecor::retrieval
