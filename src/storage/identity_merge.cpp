#include "storage/identity_merge.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "base/json.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/query_rows.h"
#include "storage/transaction.h"

namespace vantlecor::storage {

namespace {

// The three identity fields a merge fills on the survivor (and a split restores).
struct MergeCanonicals {
  std::optional<std::string> canonical_name, canonical_email, contact_id;
};

struct MergeRepoint {
  std::string_view sql, context;
};

// ?1 = survivor, ?2 = merged, in this order.
constexpr std::array<MergeRepoint, 6> kMergeRepoints = {{
    {"UPDATE identity_aliases SET identity_id = ?1 WHERE identity_id = ?2", "repoint aliases to survivor"},
    {"UPDATE contact_sightings SET identity_id = ?1 WHERE identity_id = ?2", "repoint sightings to survivor"},
    {"UPDATE channel_messages_index SET sender_identity_id = ?1 WHERE sender_identity_id = ?2",
     "repoint messages to survivor"},
    {"UPDATE channel_contacts SET identity_id = ?1 WHERE identity_id = ?2", "repoint contacts to survivor"},
    {"UPDATE relationship_triples SET subject_identity_id = ?1 WHERE subject_identity_id = ?2",
     "repoint triple subjects to survivor"},
    {"UPDATE relationship_triples SET object_identity_id = ?1 WHERE object_identity_id = ?2",
     "repoint triple objects to survivor"},
}};

base::Error merge_step_error(std::string_view context, base::Error cause) {
  return base::Error::wrap(std::string(context), std::move(cause));
}

// Runs one write of the merge; `bind` fills the parameters.
template <class Bind>
base::Status merge_write(const Connection& conn, std::string_view sql, std::string_view context, Bind&& bind) {
  auto done = [&]() -> base::Status {
    auto stmt = VTRY(Statement::prepare(conn, sql));
    bind(stmt);
    VTRY(stmt.step());
    return {};
  }();
  if (!done) return base::fail(merge_step_error(context, std::move(done).error()));
  return {};
}

// `merged_into_identity_id` of an identity: none for a missing row, else the column.
base::Result<std::optional<std::optional<std::int64_t>>> merge_tombstone_of(const Connection& conn, std::int64_t id,
                                                                            std::string_view context) {
  auto read = [&]() -> base::Result<std::optional<std::optional<std::int64_t>>> {
    auto stmt = VTRY(Statement::prepare(conn, "SELECT merged_into_identity_id FROM identities WHERE id = ?1"));
    stmt.bind(1, id);
    if (!VTRY(stmt.step())) return std::optional<std::optional<std::int64_t>>{};
    return std::optional<std::optional<std::int64_t>>{VTRY(optional_int64_column(stmt, 0))};
  }();
  if (!read) return base::fail(merge_step_error(context, std::move(read).error()));
  return read;
}

base::Result<std::optional<MergeCanonicals>> merge_canonicals_of(const Connection& conn, std::int64_t id) {
  auto stmt = VTRY(
      Statement::prepare(conn, "SELECT canonical_name, canonical_email, contact_id FROM identities WHERE id = ?1"));
  stmt.bind(1, id);
  if (!VTRY(stmt.step())) return std::optional<MergeCanonicals>{};
  MergeCanonicals values;
  values.canonical_name = VTRY(optional_text_column(stmt, 0));
  values.canonical_email = VTRY(optional_text_column(stmt, 1));
  values.contact_id = VTRY(optional_text_column(stmt, 2));
  return std::optional<MergeCanonicals>{std::move(values)};
}

// The first column of every row of a one-parameter statement; a NULL or mistyped value
// fails the whole list.
template <class Value, class ReadValue>
base::Result<std::vector<Value>> merge_id_list(const Connection& conn, std::string_view sql, std::int64_t id,
                                               ReadValue&& read_value) {
  auto stmt = VTRY(Statement::prepare(conn, sql));
  stmt.bind(1, id);
  std::vector<Value> out;
  while (VTRY(stmt.step())) out.push_back(VTRY(read_value(stmt, 0)));
  return out;
}

base::Result<std::vector<std::int64_t>> merge_integers(const Connection& conn, std::string_view sql, std::int64_t id) {
  return merge_id_list<std::int64_t>(conn, sql, id, int64_column);
}

base::Result<std::vector<std::string>> merge_texts(const Connection& conn, std::string_view sql, std::int64_t id) {
  return merge_id_list<std::string>(conn, sql, id, text_column);
}

base::Json merge_optional_text(const std::optional<std::string>& text) {
  return text ? base::Json(*text) : base::Json(nullptr);
}

// The snapshot's compact text. A value that is not valid UTF-8 cannot be written as JSON
// faithfully, so it fails instead of being replaced.
base::Result<std::string> merge_snapshot_text(const base::Json& snapshot) {
  try {
    return snapshot.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return base::fail(
        base::Error::wrap("merge undo snapshot holds text that is not valid UTF-8", base::Error(e.what())));
  }
}

}  // namespace

base::Result<std::vector<std::pair<std::string, std::string>>> list_identity_aliases(const Connection& conn,
                                                                                     std::int64_t identity_id) {
  auto stmt =
      VTRY(Statement::prepare(conn, "SELECT alias_kind, alias_value FROM identity_aliases WHERE identity_id = ?1"));
  stmt.bind(1, identity_id);
  std::vector<std::pair<std::string, std::string>> out;
  while (VTRY(stmt.step())) {
    auto kind = VTRY(text_column(stmt, 0));
    auto value = VTRY(text_column(stmt, 1));
    out.emplace_back(std::move(kind), std::move(value));
  }
  return out;
}

base::Result<bool> merge_identities(Storage& storage, std::int64_t survivor_id, std::int64_t merged_id,
                                    std::string_view merged_at) {
  if (survivor_id == merged_id) return base::fail("cannot merge an identity into itself");
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  const Connection& conn = *guard;
  auto tx = Transaction::begin(conn);
  if (!tx) return base::fail(merge_step_error("begin merge tx", std::move(tx).error()));

  // Every read comes before the first write, so the snapshot lists exactly what moves. An
  // early return rolls the transaction back.
  const auto merged_tombstone = VTRY(merge_tombstone_of(conn, merged_id, "read merged identity tombstone"));
  if (merged_tombstone && merged_tombstone->has_value()) return false;
  const auto survivor_tombstone = VTRY(merge_tombstone_of(conn, survivor_id, "read survivor identity tombstone"));
  if (survivor_tombstone && survivor_tombstone->has_value())
    return base::fail(fmt::format("survivor identity {} is merged into another", survivor_id));

  auto merged = merge_canonicals_of(conn, merged_id);
  if (!merged) return base::fail(merge_step_error("read merged identity", std::move(merged).error()));
  if (!*merged) return base::fail(fmt::format("merged identity {} not found", merged_id));
  auto survivor = merge_canonicals_of(conn, survivor_id);
  if (!survivor) return base::fail(merge_step_error("read survivor canonicals", std::move(survivor).error()));
  if (!*survivor)
    return base::fail(
        merge_step_error("read survivor canonicals", base::Error(fmt::format("no identity {}", survivor_id))));

  const auto merged_aliases = VTRY(list_identity_aliases(conn, merged_id));
  const auto survivor_aliases = VTRY(list_identity_aliases(conn, survivor_id));
  base::Json alias_keys = base::Json::array();
  for (const auto& alias : merged_aliases) {
    if (std::ranges::find(survivor_aliases, alias) != survivor_aliases.end()) continue;
    alias_keys.push_back(base::Json::array({alias.first, alias.second}));
  }
  const auto sighting_ids =
      VTRY(merge_integers(conn, "SELECT id FROM contact_sightings WHERE identity_id = ?1", merged_id));
  const auto message_ids =
      VTRY(merge_texts(conn, "SELECT server_id FROM channel_messages_index WHERE sender_identity_id = ?1", merged_id));
  const auto contact_ids =
      VTRY(merge_texts(conn, "SELECT server_contact_id FROM channel_contacts WHERE identity_id = ?1", merged_id));
  const auto subject_ids =
      VTRY(merge_integers(conn, "SELECT id FROM relationship_triples WHERE subject_identity_id = ?1", merged_id));
  const auto object_ids =
      VTRY(merge_integers(conn, "SELECT id FROM relationship_triples WHERE object_identity_id = ?1", merged_id));

  const MergeCanonicals& pre = **survivor;
  base::Json snapshot = {
      {"alias_keys", std::move(alias_keys)},
      {"contact_server_ids", contact_ids},
      {"message_server_ids", message_ids},
      {"sighting_ids", sighting_ids},
      {"survivor_pre",
       {{"canonical_email", merge_optional_text(pre.canonical_email)},
        {"canonical_name", merge_optional_text(pre.canonical_name)},
        {"contact_id", merge_optional_text(pre.contact_id)}}},
      {"triple_object_ids", object_ids},
      {"triple_subject_ids", subject_ids},
  };
  // Written before any change: a snapshot that cannot be written stops the merge untouched.
  const std::string snapshot_text = VTRY(merge_snapshot_text(snapshot));

  const MergeCanonicals& from = **merged;
  VTRY(merge_write(conn,
                   "UPDATE identities SET canonical_name  = COALESCE(canonical_name,  ?2), "
                   "canonical_email = COALESCE(canonical_email, ?3), contact_id      = COALESCE(contact_id,      ?4), "
                   "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE id = ?1",
                   "backfill survivor canonicals", [&](Statement& stmt) {
                     stmt.bind(1, survivor_id);
                     bind_optional_text(stmt, 2, from.canonical_name);
                     bind_optional_text(stmt, 3, from.canonical_email);
                     bind_optional_text(stmt, 4, from.contact_id);
                   }));
  VTRY(merge_write(conn,
                   "DELETE FROM identity_aliases WHERE identity_id = ?1 AND (alias_kind, alias_value) IN "
                   "(SELECT alias_kind, alias_value FROM identity_aliases WHERE identity_id = ?2)",
                   "drop alias duplicates from merged side",
                   [&](Statement& stmt) { stmt.bind(1, merged_id).bind(2, survivor_id); }));
  for (const MergeRepoint& step : kMergeRepoints) {
    VTRY(merge_write(conn, step.sql, step.context,
                     [&](Statement& stmt) { stmt.bind(1, survivor_id).bind(2, merged_id); }));
  }
  VTRY(merge_write(conn,
                   "UPDATE identities SET merged_into_identity_id = ?2, merged_at = ?3, "
                   "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE id = ?1",
                   "tombstone merged identity",
                   [&](Statement& stmt) { stmt.bind(1, merged_id).bind(2, survivor_id).bind(3, merged_at); }));
  VTRY(merge_write(conn,
                   "INSERT INTO merge_undo (survivor_id, merged_id, merged_at, snapshot_json, created_at) "
                   "VALUES (?1, ?2, ?3, ?4, strftime('%Y-%m-%dT%H:%M:%SZ','now'))",
                   "write merge undo snapshot", [&](Statement& stmt) {
                     stmt.bind(1, survivor_id).bind(2, merged_id).bind(3, merged_at).bind(4, snapshot_text);
                   }));
  if (auto st = tx->commit(); !st) return base::fail(merge_step_error("commit merge tx", std::move(st).error()));
  return true;
}

}  // namespace vantlecor::storage
