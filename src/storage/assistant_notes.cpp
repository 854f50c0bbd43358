#include "storage/assistant_notes.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/time.h"
#include "base/uuid.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/embeddings.h"
#include "storage/errors.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::string_view kNoteColumns =
    "id, server_note_id, content, category, source, status, contact_server_id, confidence, last_reinforced_at, "
    "created_at, updated_at";

std::string note_stamp(const base::Clock& clock) {
  return base::format_rfc3339(clock.now(), base::Fraction::Auto, base::Zone::Colon);
}

// Columns 0..10 in kNoteColumns order.
base::Result<AssistantNote> read_assistant_note(const Statement& s) {
  AssistantNote n;
  n.id = VTRY(int64_column(s, 0));
  n.server_note_id = VTRY(text_column(s, 1));
  n.content = VTRY(text_column(s, 2));
  n.category = VTRY(text_column(s, 3));
  n.source = VTRY(text_column(s, 4));
  n.status = VTRY(text_column(s, 5));
  n.contact_server_id = VTRY(optional_text_column(s, 6));
  n.confidence = static_cast<float>(VTRY(real_column(s, 7)));
  n.last_reinforced_at = VTRY(text_column(s, 8));
  n.created_at = VTRY(text_column(s, 9));
  n.updated_at = VTRY(text_column(s, 10));
  return n;
}

// The identity behind a cloud contact id; any failure only loses the link.
std::optional<std::int64_t> note_contact_identity(const Connection& conn, const std::optional<std::string>& contact) {
  if (!contact || contact->empty()) return std::nullopt;
  auto stmt = Statement::prepare(conn, "SELECT identity_id FROM channel_contacts WHERE server_contact_id = ?1 LIMIT 1");
  if (!stmt) return std::nullopt;
  stmt->bind(1, *contact);
  auto row = stmt->step();
  if (!row || !*row || stmt->column_type(0) != SQLITE_INTEGER) return std::nullopt;
  return stmt->column_int64(0);
}

}  // namespace

base::Result<ActiveNote> read_active_note(const Statement& s) {
  ActiveNote n;
  n.server_note_id = VTRY(text_column(s, 0));
  n.content = VTRY(text_column(s, 1));
  n.category = VTRY(text_column(s, 2));
  n.source = VTRY(text_column(s, 3));
  n.confidence = static_cast<float>(VTRY(real_column(s, 4)));
  n.contact_server_id = VTRY(optional_text_column(s, 5));
  n.last_reinforced_at = VTRY(text_column(s, 6));
  return n;
}

base::Result<std::vector<AssistantNote>> list_assistant_notes(Storage& storage,
                                                              const std::optional<std::string>& status_filter) {
  const std::string select = "SELECT " + std::string(kNoteColumns) + " FROM assistant_notes ";
  std::string sql;
  if (!status_filter) {
    sql = select +
          "WHERE status IN ('Active', 'Pending') "
          "ORDER BY CASE status WHEN 'Pending' THEN 0 ELSE 1 END, last_reinforced_at DESC";
  } else if (*status_filter == "All") {
    sql =
        select + "ORDER BY CASE status WHEN 'Pending' THEN 0 WHEN 'Active' THEN 1 ELSE 2 END, last_reinforced_at DESC";
  } else {
    sql = select + "WHERE status = ?1 ORDER BY last_reinforced_at DESC";
  }
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(prepare_query(*conn, sql, {.prepare = "prepare list_assistant_notes", .collect = {}}));
  if (status_filter && *status_filter != "All") stmt.bind(1, *status_filter);
  // Stepping and reading errors pass up as they are.
  std::vector<AssistantNote> notes;
  while (VTRY(stmt.step())) notes.push_back(VTRY(read_assistant_note(stmt)));
  return notes;
}

base::Result<std::vector<ActiveNote>> query_active_assistant_notes(Storage& storage,
                                                                   const std::optional<std::string>& topic_hint,
                                                                   std::size_t limit) {
  const auto clamped = static_cast<std::int64_t>(std::clamp<std::size_t>(limit, 1, kMaxActiveNotes));
  const std::string_view hint = topic_hint ? base::trim_unicode(*topic_hint) : std::string_view{};
  const std::string select =
      "SELECT " + std::string(kActiveNoteColumns) + " FROM assistant_notes WHERE status = 'Active' ";
  if (!hint.empty()) {
    const std::string pattern = "%" + base::to_lower(hint) + "%";
    return read_all<ActiveNote>(
        storage, select + "AND LOWER(content) LIKE ?1 ORDER BY last_reinforced_at DESC LIMIT ?2",
        {.prepare = "prepare query_active_assistant_notes",
         .collect = "collect assistant note rows",
         .query = "query active assistant_notes with hint"},
        [&](Statement& s) { s.bind(1, pattern).bind(2, clamped); }, read_active_note);
  }
  return read_all<ActiveNote>(
      storage, select + "ORDER BY last_reinforced_at DESC LIMIT ?1",
      {.prepare = "prepare query_active_assistant_notes",
       .collect = "collect assistant note rows",
       .query = "query active assistant_notes"},
      [&](Statement& s) { s.bind(1, clamped); }, read_active_note);
}

base::Result<std::vector<AssistantNoteWithEmbedding>> list_active_notes_with_embeddings(Storage& storage) {
  const std::string sql = "SELECT " + std::string(kNoteColumns) +
                          ", embedding, embedding_version FROM assistant_notes WHERE status = 'Active' "
                          "ORDER BY last_reinforced_at DESC";
  return read_all<AssistantNoteWithEmbedding>(
      storage, sql,
      {.prepare = "prepare list_active_notes_with_embeddings",
       .collect = "collect list_active_notes_with_embeddings",
       .query = "query list_active_notes_with_embeddings"},
      [](Statement&) {},
      [](const Statement& s) -> base::Result<AssistantNoteWithEmbedding> {
        AssistantNoteWithEmbedding row;
        row.note = VTRY(read_assistant_note(s));
        const auto blob = VTRY(optional_blob_column(s, 11));
        const auto version = VTRY(optional_text_column(s, 12));
        if (blob && version && *version == kEmbeddingModelVersion) row.embedding = floats_from_blob(*blob);
        return row;
      });
}

base::Result<std::int64_t> insert_assistant_note(Storage& storage, const NewAssistantNote& note,
                                                 const base::Clock& clock) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  const std::string server_note_id = "local-" + base::uuid_v4();
  const std::string now = note_stamp(clock);
  const auto identity_id = note_contact_identity(*conn, note.contact_server_id);

  auto stmt = Statement::prepare(*conn,
                                 "INSERT INTO assistant_notes (server_note_id, content, category, source, status, "
                                 "contact_server_id, identity_id, confidence, last_reinforced_at, created_at, "
                                 "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, ?9)");
  if (!stmt) return base::fail(base::Error::wrap("insert assistant_note", std::move(stmt).error()));
  stmt->bind(1, server_note_id)
      .bind(2, base::trim_unicode(note.content))
      .bind(3, note.category)
      .bind(4, note.source)
      .bind(5, note.status)
      .bind(8, static_cast<double>(note.confidence))
      .bind(9, now);
  if (note.contact_server_id)
    stmt->bind(6, *note.contact_server_id);
  else
    stmt->bind_null(6);
  if (identity_id)
    stmt->bind(7, *identity_id);
  else
    stmt->bind_null(7);
  if (auto done = stmt->step(); !done)
    return base::fail(base::Error::wrap("insert assistant_note", std::move(done).error()));
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(conn->raw()));
}

base::Status store_note_embedding(Storage& storage, std::int64_t id, std::span<const float> embedding) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  auto stmt =
      Statement::prepare(*conn, "UPDATE assistant_notes SET embedding = ?2, embedding_version = ?3 WHERE id = ?1");
  if (!stmt) return base::fail(base::Error::wrap("store note embedding", std::move(stmt).error()));
  const std::string blob = float_blob(embedding);
  stmt->bind(1, id).bind_blob(2, blob.data(), blob.size()).bind(3, kEmbeddingModelVersion);
  if (auto done = stmt->step(); !done)
    return base::fail(base::Error::wrap("store note embedding", std::move(done).error()));
  return {};
}

base::Status update_assistant_note(Storage& storage, std::int64_t id, const std::optional<std::string>& content,
                                   const std::optional<std::string>& category, const base::Clock& clock) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  const std::string now = note_stamp(clock);
  std::vector<std::string> assignments;
  std::vector<std::string> values;
  if (content) {
    assignments.insert(assignments.end(), {"content = ?", "embedding = NULL", "embedding_version = NULL"});
    values.emplace_back(base::trim_unicode(*content));
  }
  if (category) {
    assignments.emplace_back("category = ?");
    values.push_back(*category);
  }
  assignments.insert(assignments.end(), {"updated_at = ?", "last_reinforced_at = ?"});
  values.insert(values.end(), {now, now});

  std::string sql = "UPDATE assistant_notes SET ";
  for (std::size_t i = 0; i < assignments.size(); ++i) sql += (i == 0 ? "" : ", ") + assignments[i];
  sql += " WHERE id = ?";
  auto stmt = Statement::prepare(*conn, sql);
  if (!stmt) return base::fail(base::Error::wrap("update assistant_note", std::move(stmt).error()));
  int index = 1;
  for (const auto& v : values) stmt->bind(index++, v);
  stmt->bind(index, id);
  if (auto done = stmt->step(); !done)
    return base::fail(base::Error::wrap("update assistant_note", std::move(done).error()));
  return {};
}

nlohmann::json assistant_note_json(const std::vector<ActiveNote>& notes) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& n : notes) {
    nlohmann::json o = nlohmann::json::object();
    o["server_note_id"] = n.server_note_id;
    o["content"] = n.content;
    o["category"] = n.category;
    o["source"] = n.source;
    o["confidence"] =
        std::isfinite(n.confidence) ? nlohmann::json(static_cast<double>(n.confidence)) : nlohmann::json();
    o["contact_server_id"] = n.contact_server_id ? nlohmann::json(*n.contact_server_id) : nlohmann::json();
    o["last_reinforced_at"] = n.last_reinforced_at;
    out.push_back(std::move(o));
  }
  return out;
}

namespace {

// The person's name of one nickname note, with its nickname; none for any other shape.
std::optional<std::pair<std::string_view, std::string_view>> nickname_note_parts(std::string_view content) {
  constexpr std::string_view kPrefix = "You refer to ";
  content = base::trim_unicode(content);
  if (!content.starts_with(kPrefix)) return std::nullopt;
  content.remove_prefix(kPrefix.size());
  constexpr std::string_view kCurly = " as \u201C";
  constexpr std::string_view kStraight = " as \"";
  std::size_t at = content.find(kCurly);
  std::size_t separator = kCurly.size();
  if (at == std::string_view::npos) {
    at = content.find(kStraight);
    separator = kStraight.size();
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view nickname = content.substr(at + separator);
  bool closed = false;
  for (std::string_view mark : {"\u201D.", "\u201D", "\".", "\""}) {
    if (nickname.ends_with(mark)) {
      nickname.remove_suffix(mark.size());
      closed = true;
      break;
    }
  }
  if (!closed) return std::nullopt;
  const std::string_view name = base::trim_unicode(content.substr(0, at));
  nickname = base::trim_unicode(nickname);
  if (name.empty() || nickname.empty()) return std::nullopt;
  return std::pair{name, nickname};
}

}  // namespace

base::Result<std::optional<std::string>> resolve_person_nickname(Storage& storage, std::string_view nickname) {
  const std::string wanted = base::to_lower(base::trim_unicode(nickname));
  if (wanted.empty()) return std::optional<std::string>{};
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  auto stmt = VTRY(Statement::prepare(
      *conn, "SELECT content FROM assistant_notes WHERE status = 'Active' AND content LIKE 'You refer to % as %'"));
  while (VTRY(stmt.step())) {
    const std::string content = VTRY(text_column(stmt, 0));
    const auto parts = nickname_note_parts(content);
    if (parts && base::to_lower(parts->second) == wanted) return std::optional<std::string>(parts->first);
  }
  return std::optional<std::string>{};
}

}  // namespace vantlecor::storage
