#include "storage/fact_store.h"

#include "storage/content_items.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>

#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "contacts/entity_kind.h"
#include "intelligence/entity_hash.h"
#include "storage/contact_lookups.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/query_rows.h"
#include "storage/transaction.h"

namespace vantlecor::storage {
namespace {

using intelligence::EntityKind;
using intelligence::RelationshipTripleWire;
using intelligence::TripleInput;

// Names that never stand for one person or organisation.
constexpr std::array<std::string_view, 29> kNonSubjects = {
    "you",   "your", "yours",    "i",        "me",      "my",     "mine",   "we",   "us",    "our",
    "ours",  "they", "them",     "their",    "he",      "she",    "it",     "this", "that",  "these",
    "those", "team", "the team", "everyone", "someone", "anyone", "people", "all",  "us all"};

constexpr std::string_view kFindExactTriple =
    "SELECT id FROM relationship_triples\n"
    "WHERE subject_entity_hash = ?1\n"
    "AND predicate = ?2\n"
    "AND LOWER(object_value) = LOWER(?3)\n"
    "AND ended_at IS NULL\n"
    "ORDER BY id\n"
    "LIMIT 1";
constexpr std::string_view kFindSupersessionIds =
    "SELECT id FROM relationship_triples\n"
    "WHERE subject_entity_hash = ?1\n"
    "AND predicate = ?2\n"
    "AND ended_at IS NULL";
constexpr std::string_view kInsertTriple =
    "INSERT INTO relationship_triples (\n"
    "server_triple_id,\n"
    "subject_identity_id, subject_entity_hash, subject_display_name,\n"
    "predicate,\n"
    "object_identity_id, object_entity_hash, object_value,\n"
    "valid_from,\n"
    "extraction_confidence, source_message_id, source_content_item_id,\n"
    "source_channel, sensitivity_tier, extractor, created_at\n"
    ") VALUES (\n"
    "?1,\n"
    "?2, ?3, ?4,\n"
    "?5,\n"
    "?6, ?7, ?8,\n"
    "?9,\n"
    "?10, ?11, ?12,\n"
    "?13, ?14, ?15, ?16\n"
    ")";
constexpr std::string_view kSupersedeTriple =
    "UPDATE relationship_triples\n"
    "SET ended_at = ?2,\n"
    "ended_reason = 'superseded',\n"
    "superseded_by_triple_id = ?3\n"
    "WHERE id = ?1 AND ended_at IS NULL";
// Paged by id: ?2 is the last id the pass has seen.
constexpr std::string_view kReconcileCandidates =
    "SELECT id, object_value, predicate\n"
    "FROM relationship_triples\n"
    "WHERE ended_at IS NULL\n"
    "AND object_entity_hash IS NULL\n"
    "AND TRIM(object_value) <> ''\n"
    "AND predicate IN\n"
    "('reports_to','collaborates_with','works_at','is_client_of','is_vendor_of')\n"
    "AND id > ?2\n"
    "ORDER BY id\n"
    "LIMIT ?1";
constexpr std::string_view kSetObjectEntity =
    "UPDATE relationship_triples\n"
    "SET object_identity_id = ?2,\n"
    "object_entity_hash = ?3\n"
    "WHERE id = ?1 AND object_entity_hash IS NULL";

std::string fact_time_text(base::SystemTime t) {
  return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon);
}

void bind_optional(Statement& s, int index, const std::optional<std::int64_t>& v) {
  if (v) {
    s.bind(index, *v);
  } else {
    s.bind_null(index);
  }
}
void bind_optional(Statement& s, int index, const std::optional<std::string>& v) {
  if (v) {
    s.bind(index, std::string_view(*v));
  } else {
    s.bind_null(index);
  }
}

// Runs a statement that returns no rows; its failure is `what` with the database error as cause.
base::Status run_fact_write(Statement& stmt, std::string_view what) {
  if (auto st = stmt.step(); !st) return base::fail(base::Error::wrap(std::string(what), std::move(st).error()));
  return {};
}

// One fact's check, insert and supersession on the locked writer, inside its transaction.
// Returns the number of facts it ended, or none when an equal active fact exists.
base::Result<std::optional<std::uint64_t>> write_one_triple(const Connection& conn, std::string_view subject,
                                                            std::string_view predicate, std::string_view object,
                                                            const TripleInput& triple, const TripleSource& source,
                                                            const base::Clock& clock) {
  {
    auto stmt = VTRY(prepare_query(
        conn, kFindExactTriple, {.prepare = "find_active_exact_triple_id", .collect = "find_active_exact_triple_id"}));
    stmt.bind(1, std::string_view(source.subject_entity_hash)).bind(2, predicate).bind(3, object);
    auto row = stmt.step();
    if (!row) return base::fail(base::Error::wrap("find_active_exact_triple_id", std::move(row).error()));
    if (*row) return std::optional<std::uint64_t>{};
  }
  const std::string& valid_from = triple.valid_from ? *triple.valid_from : source.created_at;

  std::vector<std::int64_t> earlier;
  if (intelligence::is_single_valued_predicate(predicate)) {
    const QueryTexts texts{.prepare = "prepare find_active_triple_ids_for_supersession",
                           .collect = "collect find_active_triple_ids_for_supersession",
                           .query = "query find_active_triple_ids_for_supersession"};
    earlier = VTRY(read_all_on<std::int64_t>(
        conn, kFindSupersessionIds, texts,
        [&](Statement& s) { s.bind(1, std::string_view(source.subject_entity_hash)).bind(2, predicate); },
        [](const Statement& s) { return int64_column(s, 0); }));
  }

  std::int64_t new_id = 0;
  {
    auto stmt = Statement::prepare(conn, kInsertTriple);
    if (!stmt) return base::fail(base::Error::wrap("failed to insert relationship_triple", std::move(stmt).error()));
    stmt->bind_null(1);
    bind_optional(*stmt, 2, source.subject_identity_id);
    stmt->bind(3, std::string_view(source.subject_entity_hash)).bind(4, subject).bind(5, predicate);
    stmt->bind_null(6).bind_null(7).bind(8, object).bind(9, std::string_view(valid_from));
    stmt->bind(10, triple.confidence);
    bind_optional(*stmt, 11, source.source_message_id);
    bind_optional(*stmt, 12, source.source_content_item_id);
    stmt->bind(13, std::string_view(source.source_channel)).bind(14, std::string_view(source.sensitivity_tier));
    stmt->bind(15, triple_extractor_name(source.extractor));
    const std::string created_at = fact_time_text(clock.now());
    stmt->bind(16, std::string_view(created_at));
    VTRY(run_fact_write(*stmt, "failed to insert relationship_triple"));
    new_id = sqlite3_last_insert_rowid(conn.raw());
  }

  for (const std::int64_t id : earlier) {
    auto stmt = Statement::prepare(conn, kSupersedeTriple);
    if (!stmt) return base::fail(base::Error::wrap("failed to mark triple superseded", std::move(stmt).error()));
    stmt->bind(1, id).bind(2, std::string_view(valid_from)).bind(3, new_id);
    VTRY(run_fact_write(*stmt, "failed to mark triple superseded"));
  }
  return std::optional<std::uint64_t>{earlier.size()};
}

struct ReconcileRow {
  std::int64_t id = 0;
  std::string object_value;
  std::string predicate;
};

}  // namespace

std::string_view triple_extractor_name(TripleExtractor extractor) {
  switch (extractor) {
    case TripleExtractor::CloudRelay: return "groq-cloud";
    case TripleExtractor::LocalModel: return "local-qwen3-4b";
    case TripleExtractor::ServerImport: return "server-import";
  }
  return "groq-cloud";
}

base::Result<TripleStoreStats> store_relationship_triples(Storage& storage, std::span<const TripleInput> triples,
                                                          const TripleSource& source, const base::Clock& clock) {
  TripleStoreStats stats;
  for (const TripleInput& triple : triples) {
    const std::string_view subject = base::trim_unicode(triple.subject);
    const std::string_view object = base::trim_unicode(triple.object);
    const std::string_view predicate = base::trim_unicode(triple.predicate);
    if (subject.empty() || object.empty()) {
      ++stats.empty;
      continue;
    }
    if (!intelligence::is_known_predicate(predicate)) {
      ++stats.unlisted_predicate;
      continue;
    }
    if (!(triple.confidence >= kMinTripleConfidence)) {
      ++stats.low_confidence;
      continue;
    }
    auto writer = storage.writer.lock();
    if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
    auto tx = VTRY(Transaction::begin(*writer));
    const auto ended = VTRY(write_one_triple(*writer, subject, predicate, object, triple, source, clock));
    if (!ended) {
      ++stats.duplicate;
      continue;  // nothing written; the transaction rolls back
    }
    if (auto st = tx.commit(); !st)
      return base::fail(base::Error::wrap("commit relationship_triple", std::move(st).error()));
    stats.superseded += *ended;
    ++stats.inserted;
  }
  return stats;
}

std::vector<ResolvedEntity> entity_candidates_by_name(Storage& storage, std::string_view name) {
  std::vector<ResolvedEntity> out;
  auto found = search_contacts_by_name(storage, name, 3);
  if (!found) return out;
  for (const ContactRow& row : *found) {
    if (!row.email_address || row.email_address->empty()) continue;
    const std::string& email = *row.email_address;
    out.push_back(ResolvedEntity{
        .identity_id = row.identity_id,
        .entity_hash = intelligence::sender_entity_hash(email),
        .display_name = row.display_name ? *row.display_name : std::string(base::trim_unicode(name)),
        .unresolved = false,
        .kind = contacts::is_automated_sender(email) ? EntityKind::Organisation : EntityKind::Person,
    });
  }
  return out;
}

std::optional<ResolvedEntity> resolve_entity_by_name(Storage& storage, std::string_view name) {
  const std::string_view trimmed = base::trim_unicode(name);
  const std::string key = base::to_lower(trimmed);
  if (key.empty() || base::char_count(key) < 3) return std::nullopt;
  if (std::ranges::find(kNonSubjects, std::string_view(key)) != kNonSubjects.end()) return std::nullopt;
  auto candidates = entity_candidates_by_name(storage, name);
  if (!candidates.empty()) return std::move(candidates.front());
  return ResolvedEntity{.identity_id = std::nullopt,
                        .entity_hash = intelligence::name_entity_hash(trimmed),
                        .display_name = std::string(trimmed),
                        .unresolved = true,
                        .kind = std::nullopt};
}

base::Result<std::uint64_t> reconcile_relationship_objects(Storage& storage) {
  std::uint64_t resolved = 0;
  std::int64_t cursor = 0;
  for (;;) {
    std::vector<ReconcileRow> page;
    {
      auto conn = VTRY(storage_read_conn(storage));
      auto stmt = VTRY(Statement::prepare(*conn, kReconcileCandidates));
      stmt.bind(1, static_cast<std::int64_t>(kObjectReconcileLimit)).bind(2, cursor);
      while (VTRY(stmt.step())) {
        ReconcileRow row;
        row.id = VTRY(int64_column(stmt, 0));
        row.object_value = VTRY(text_column(stmt, 1));
        row.predicate = VTRY(text_column(stmt, 2));
        page.push_back(std::move(row));
      }
    }
    for (const ReconcileRow& row : page) {
      cursor = row.id;
      const auto expected = intelligence::reconciled_object_kind(row.predicate);
      const auto entity = resolve_entity_by_name(storage, row.object_value);
      if (!entity || !(entity->unresolved || entity->kind == expected)) continue;
      auto writer = storage.writer.lock();
      if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
      auto stmt = Statement::prepare(*writer, kSetObjectEntity);
      if (!stmt) return base::fail(base::Error::wrap("set_triple_object_entity", std::move(stmt).error()));
      stmt->bind(1, row.id);
      bind_optional(*stmt, 2, entity->identity_id);
      stmt->bind(3, std::string_view(entity->entity_hash));
      VTRY(run_fact_write(*stmt, "set_triple_object_entity"));
      if (++resolved == kObjectReconcileLimit) return resolved;
    }
    if (page.size() < kObjectReconcileLimit) return resolved;
  }
}

std::uint64_t resolve_capture_relationship_facts(Storage& storage, std::string_view source_id,
                                                 std::span<const RelationshipTripleWire> facts,
                                                 std::string_view source_channel, const base::Clock& clock) {
  std::optional<std::string> content_item_id;
  if (auto conn = storage_read_conn(storage)) {
    if (auto id = content_item_id_by_source_id(**conn, source_id)) content_item_id = std::move(*id);
  }
  const std::string batch_time = fact_time_text(clock.now());

  std::uint64_t stored = 0;
  for (const RelationshipTripleWire& fact : facts) {
    if (!intelligence::is_capture_predicate(fact.predicate)) continue;
    auto subject = resolve_entity_by_name(storage, fact.subject_display_name);
    if (!subject) continue;
    const TripleInput triple{.subject = subject->display_name,
                             .predicate = fact.predicate,
                             .object = fact.object_value,
                             .valid_from = fact.valid_from,
                             .confidence = fact.confidence};
    const TripleSource source{.subject_identity_id = subject->identity_id,
                              .source_message_id = std::nullopt,
                              .subject_entity_hash = subject->entity_hash,
                              .source_channel = std::string(source_channel),
                              .sensitivity_tier = "Low",
                              .created_at = batch_time,
                              .source_content_item_id = content_item_id,
                              .extractor = TripleExtractor::CloudRelay};
    auto stats = store_relationship_triples(storage, std::span(&triple, 1), source, clock);
    if (!stats) {
      log::warn(kFactTraceTarget, "store capture relationship fact failed",
                {log::text("error", stats.error().chain())});
      continue;
    }
    stored += stats->inserted;
  }
  if (stored == 0) return 0;

  auto linked = reconcile_relationship_objects(storage);
  if (!linked) {
    log::warn(kFactTraceTarget, "relationship_fact: object reconcile failed",
              {log::text("error", linked.error().chain())});
  } else if (*linked > 0) {
    log::info(kFactTraceTarget, "relationship_fact: resolved objects on stored facts",
              {log::display("resolved", *linked)});
  }
  return stored;
}

base::Result<std::optional<std::int64_t>> find_channel_message_local_id_by_server_id(Storage& storage,
                                                                                     std::string_view server_id) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
  auto lookup = [&]() -> base::Result<std::optional<std::int64_t>> {
    auto stmt = VTRY(Statement::prepare(*writer, "SELECT id FROM channel_messages_index WHERE server_id = ?1"));
    stmt.bind(1, server_id);
    if (!VTRY(stmt.step())) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{VTRY(int64_column(stmt, 0))};
  };
  auto id = lookup();
  if (!id) return base::fail(base::Error::wrap("query find_channel_message_local_id_by_server_id", id.error()));
  return id;
}

}  // namespace vantlecor::storage
