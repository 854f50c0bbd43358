#include "storage/relationship_triples.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "base/text.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::string_view kTripleColumns =
    "id, server_triple_id, subject_identity_id, subject_entity_hash, subject_display_name, predicate, "
    "object_identity_id, object_entity_hash, object_value, valid_from, ended_at, ended_reason, "
    "superseded_by_triple_id, source_message_id, extraction_confidence, source_channel, sensitivity_tier, extractor, "
    "created_at";
constexpr std::string_view kAliasedTripleColumns =
    "t.id, t.server_triple_id, t.subject_identity_id, t.subject_entity_hash, t.subject_display_name, t.predicate, "
    "t.object_identity_id, t.object_entity_hash, t.object_value, t.valid_from, t.ended_at, t.ended_reason, "
    "t.superseded_by_triple_id, t.source_message_id, t.extraction_confidence, t.source_channel, t.sensitivity_tier, "
    "t.extractor, t.created_at";
constexpr std::int64_t kObjectLikeLimit = 12;

// The error texts of one query, all carrying its name.
struct TripleQueryTexts {
  explicit TripleQueryTexts(std::string_view name)
      : prepare("prepare " + std::string(name)),
        query("query " + std::string(name)),
        collect("collect " + std::string(name)) {}
  QueryTexts texts() const { return {.prepare = prepare, .collect = collect, .query = query}; }
  std::string prepare, query, collect;
};

base::Result<std::string> triple_text(const Statement& s, int col) {
  auto text = VTRY(text_column(s, col));
  if (!base::is_valid_utf8(text)) return base::fail(fmt::format("invalid UTF-8 text at index {}", col));
  return text;
}

base::Result<std::optional<std::string>> optional_triple_text(const Statement& s, int col) {
  if (s.column_is_null(col)) return std::optional<std::string>{};
  return std::optional<std::string>{VTRY(triple_text(s, col))};
}

base::Result<std::optional<std::int64_t>> optional_triple_int(const Statement& s, int col) {
  if (s.column_is_null(col)) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{VTRY(int64_column(s, col))};
}

// Columns 0..18 in kTripleColumns order.
base::Result<RelationshipTriple> read_triple(const Statement& s) {
  RelationshipTriple t;
  t.id = VTRY(int64_column(s, 0));
  t.server_triple_id = VTRY(optional_triple_text(s, 1));
  t.subject_identity_id = VTRY(optional_triple_int(s, 2));
  t.subject_entity_hash = VTRY(triple_text(s, 3));
  t.subject_display_name = VTRY(triple_text(s, 4));
  t.predicate = VTRY(triple_text(s, 5));
  t.object_identity_id = VTRY(optional_triple_int(s, 6));
  t.object_entity_hash = VTRY(optional_triple_text(s, 7));
  t.object_value = VTRY(triple_text(s, 8));
  t.valid_from = VTRY(triple_text(s, 9));
  t.ended_at = VTRY(optional_triple_text(s, 10));
  t.ended_reason = VTRY(optional_triple_text(s, 11));
  t.superseded_by_triple_id = VTRY(optional_triple_int(s, 12));
  t.source_message_id = VTRY(optional_triple_int(s, 13));
  t.extraction_confidence = VTRY(real_column(s, 14));
  t.source_channel = VTRY(triple_text(s, 15));
  t.sensitivity_tier = VTRY(triple_text(s, 16));
  t.extractor = VTRY(triple_text(s, 17));
  t.created_at = VTRY(triple_text(s, 18));
  return t;
}

// "?first,?first+1,..." for `count` bound predicates.
std::string predicate_placeholders(std::size_t count, int first) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += fmt::format("{}?{}", i == 0 ? "" : ",", first + static_cast<int>(i));
  return out;
}

void bind_predicates(Statement& s, const std::vector<std::string>& predicates, int first) {
  for (std::size_t i = 0; i < predicates.size(); ++i) s.bind(first + static_cast<int>(i), predicates[i]);
}

template <class Bind>
base::Result<std::vector<RelationshipTriple>> read_triples(Storage& storage, std::string_view name,
                                                           const std::string& sql, Bind&& bind) {
  const TripleQueryTexts texts(name);
  return read_all<RelationshipTriple>(storage, sql, texts.texts(), std::forward<Bind>(bind), read_triple);
}

// Every active triple whose `column` (a fixed column name, never input) is the entity `hash`,
// newest stored first.
base::Result<std::vector<RelationshipTriple>> active_triples_of_entity(Storage& storage, std::string_view name,
                                                                       std::string_view column, std::string_view hash) {
  return read_triples(storage, name,
                      "SELECT " + std::string(kTripleColumns) + " FROM relationship_triples WHERE " +
                          std::string(column) + " = ?1 AND ended_at IS NULL ORDER BY created_at DESC, id DESC",
                      [&](Statement& s) { s.bind(1, hash); });
}

}  // namespace

base::Result<std::vector<RelationshipTriple>> query_active_triples_by_subject(Storage& storage,
                                                                              std::string_view subject_entity_hash) {
  return active_triples_of_entity(storage, "query_active_triples_by_subject", "subject_entity_hash",
                                  subject_entity_hash);
}

base::Result<std::vector<RelationshipTriple>> query_active_triples_by_object(Storage& storage,
                                                                             std::string_view object_entity_hash) {
  return active_triples_of_entity(storage, "query_active_triples_by_object", "object_entity_hash", object_entity_hash);
}

base::Result<std::vector<RelationshipTriple>> query_active_triples_by_predicate(Storage& storage,
                                                                                std::string_view predicate,
                                                                                std::int64_t limit) {
  return read_triples(storage, "query_active_triples_by_predicate",
                      "SELECT " + std::string(kTripleColumns) +
                          " FROM relationship_triples WHERE predicate = ?1 AND ended_at IS NULL "
                          "ORDER BY valid_from DESC, id DESC LIMIT ?2",
                      [&](Statement& s) { s.bind(1, predicate).bind(2, limit); });
}

base::Result<std::vector<RelationshipTriple>> query_active_triples_by_predicate_object_like(
    Storage& storage, std::string_view predicate, std::string_view object_text) {
  const std::string pattern = "%" + escape_like(base::to_lower(base::trim_unicode(object_text))) + "%";
  return read_triples(storage, "query_active_triples_by_predicate_object_like",
                      "SELECT " + std::string(kTripleColumns) +
                          " FROM relationship_triples WHERE predicate = ?1 AND LOWER(object_value) LIKE ?2 ESCAPE '\\' AND "
                          "ended_at IS NULL ORDER BY valid_from DESC, id DESC LIMIT ?3",
                      [&](Statement& s) { s.bind(1, predicate).bind(2, pattern).bind(3, kObjectLikeLimit); });
}

base::Result<std::vector<RelationshipTriple>> query_active_triples_by_subject_predicates(
    Storage& storage, std::string_view subject_entity_hash, const std::vector<std::string>& predicates,
    std::int64_t limit) {
  return read_triples(storage, "query_active_triples_by_subject_predicates",
                      "SELECT " + std::string(kTripleColumns) +
                          " FROM relationship_triples WHERE subject_entity_hash = ?1 AND predicate IN (" +
                          predicate_placeholders(predicates.size(), 3) +
                          ") AND ended_at IS NULL ORDER BY valid_from DESC, id DESC LIMIT ?2",
                      [&](Statement& s) {
                        s.bind(1, subject_entity_hash).bind(2, limit);
                        bind_predicates(s, predicates, 3);
                      });
}

base::Result<std::vector<RelationshipTriple>> query_active_outbound_triples_by_predicates(
    Storage& storage, const std::vector<std::string>& predicates, std::int64_t limit) {
  const TripleQueryTexts texts("query_active_outbound_triples_by_predicates");
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  const std::string sql = "SELECT " + std::string(kAliasedTripleColumns) +
                          " FROM relationship_triples t JOIN channel_messages_index m ON m.id = t.source_message_id "
                          "WHERE t.predicate IN (" +
                          predicate_placeholders(predicates.size(), 2) +
                          ") AND t.ended_at IS NULL AND m.direction = 'outbound' "
                          "ORDER BY t.valid_from DESC, t.id DESC LIMIT ?1";
  auto stmt = VTRY(prepare_query(*conn, sql, texts.texts()));
  stmt.bind(1, limit);
  bind_predicates(stmt, predicates, 2);
  return collect_all<RelationshipTriple>(stmt, texts.texts(), read_triple);
}

base::Result<std::vector<RelationshipTriple>> query_active_triples_matching_text(Storage& storage,
                                                                                 const std::vector<std::string>& texts,
                                                                                 std::uint32_t limit) {
  if (texts.empty() || limit == 0) return std::vector<RelationshipTriple>{};
  // LIKE already ignores ASCII case, and the built-in LOWER() folds nothing else, so the
  // lower-cased patterns match the columns as they stand without a lower-cased copy of each.
  std::string condition;
  for (std::size_t k = 1; k <= texts.size(); ++k) {
    if (k > 1) condition += " OR ";
    condition += fmt::format("subject_display_name LIKE ?{0} ESCAPE '\\' OR object_value LIKE ?{0} ESCAPE '\\'", k);
  }
  return read_triples(storage, "query_active_triples_matching_text",
                      "SELECT " + std::string(kTripleColumns) +
                          " FROM relationship_triples WHERE ended_at IS NULL AND (" + condition +
                          ") ORDER BY created_at DESC LIMIT " + std::to_string(limit),
                      [&](Statement& s) {
                        for (std::size_t k = 0; k < texts.size(); ++k)
                          s.bind(static_cast<int>(k) + 1, "%" + escape_like(base::to_lower(texts[k])) + "%");
                      });
}

}  // namespace vantlecor::storage
