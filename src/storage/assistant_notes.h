// The assistant's durable notes about the user and the people around them: listing by
// status, recall of active notes (optionally by a topic hint), active notes with their
// current vectors, insert (minting a local id and linking the note to a person) and partial
// update (dropping a stale vector when the content changes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::storage {

struct Storage;
class Statement;

struct AssistantNote {
  std::int64_t id = 0;
  std::string server_note_id;
  std::string content;
  std::string category;
  std::string source;
  std::string status;
  std::optional<std::string> contact_server_id;
  float confidence = 1.0f;
  std::string last_reinforced_at;
  std::string created_at;
  std::string updated_at;
};

// The recall projection of an active note.
struct ActiveNote {
  std::string server_note_id;
  std::string content;
  std::string category;
  std::string source;
  float confidence = 1.0f;
  std::optional<std::string> contact_server_id;
  std::string last_reinforced_at;
};

struct AssistantNoteWithEmbedding {
  AssistantNote note;
  std::optional<std::vector<float>> embedding;  // only under the current model tag
};

inline constexpr std::size_t kMaxActiveNotes = 50;

// The columns of an ActiveNote, in field order, and the reader of a row selecting them.
inline constexpr std::string_view kActiveNoteColumns =
    "server_note_id, content, category, source, confidence, contact_server_id, last_reinforced_at";
base::Result<ActiveNote> read_active_note(const Statement& row);

// No filter: Pending then Active; exactly "All": every row, Pending, Active, then the rest;
// any other text: that status. Each newest reinforcement first.
base::Result<std::vector<AssistantNote>> list_assistant_notes(Storage& storage,
                                                              const std::optional<std::string>& status_filter);

// Active notes, newest reinforcement first, at most `limit` (clamped to 1..50); a hint that
// is not blank keeps the notes whose content contains it (as a LIKE pattern).
base::Result<std::vector<ActiveNote>> query_active_assistant_notes(Storage& storage,
                                                                   const std::optional<std::string>& topic_hint,
                                                                   std::size_t limit);

base::Result<std::vector<AssistantNoteWithEmbedding>> list_active_notes_with_embeddings(Storage& storage);

struct NewAssistantNote {
  std::string content;
  std::string category;
  std::string source;
  std::string status;
  float confidence = 1.0f;
  std::optional<std::string> contact_server_id;
};

// The new row's id. The note gets the id "local-<uuid v4>" and the identity of its contact.
base::Result<std::int64_t> insert_assistant_note(Storage& storage, const NewAssistantNote& note,
                                                 const base::Clock& clock = base::real_clock());

// Changes the given fields and stamps the note as reinforced now; new content drops the
// stored vector. An id that matches no row is no error.
base::Status update_assistant_note(Storage& storage, std::int64_t id, const std::optional<std::string>& content,
                                   const std::optional<std::string>& category,
                                   const base::Clock& clock = base::real_clock());

// Stores `embedding` as the note's vector (little-endian floats) under the current model tag,
// under the writer lock. An id that matches no row is no error. Errors "lock poisoned: ..."
// and "store note embedding" with the database's cause.
base::Status store_note_embedding(Storage& storage, std::int64_t id, std::span<const float> embedding);

// The person's name behind a nickname the user uses, from the active notes that read
// 'You refer to {name} as “{nickname}”.' (straight quotes and a missing full stop allowed;
// "You refer to" exactly so). The nickname is compared trimmed and lower-cased; the first
// such note the database returns wins. Nothing for a blank text (no query runs) or no match.
// Reads on the writer connection, holding its lock throughout.
base::Result<std::optional<std::string>> resolve_person_nickname(Storage& storage, std::string_view nickname);

// The notes as the agent tools show them: one object per note, keys in sorted order.
nlohmann::json assistant_note_json(const std::vector<ActiveNote>& notes);

}  // namespace vantlecor::storage
