#include "storage/triple_subjects.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/identity_lookups.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

struct UnlinkedTriple {
  std::int64_t id = 0;
  std::string subject_name;
  std::string name_key;  // the name as the identity lookup compares it
};

// The live, unsuppressed identities' names, trimmed and lower-cased by the database exactly
// as the identity lookup does it.
base::Result<std::unordered_set<std::string>> live_identity_name_keys(Storage& storage) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt =
      VTRY(Statement::prepare(*conn,
                              "SELECT LOWER(TRIM(canonical_name)) FROM identities WHERE canonical_name IS NOT NULL "
                              "AND merged_into_identity_id IS NULL AND promotion_state <> 'suppressed'"));
  std::unordered_set<std::string> keys;
  while (VTRY(stmt.step())) keys.insert(stmt.column_text(0));
  return keys;
}

// The next unlinked triples with a name that is not blank, after `after_id` in id order.
base::Result<std::vector<UnlinkedTriple>> unlinked_triples_after(Storage& storage, std::int64_t after_id) {
  auto conn = VTRY(storage_read_conn(storage));
  auto stmt = VTRY(Statement::prepare(*conn,
                                      "SELECT id, subject_display_name, LOWER(TRIM(subject_display_name)) "
                                      "FROM relationship_triples WHERE subject_identity_id IS NULL "
                                      "AND TRIM(subject_display_name) <> '' AND id > ?2 ORDER BY id LIMIT ?1"));
  stmt.bind(1, static_cast<std::int64_t>(kTripleSubjectBatch)).bind(2, after_id);
  std::vector<UnlinkedTriple> page;
  while (VTRY(stmt.step())) {
    UnlinkedTriple triple;
    triple.id = VTRY(int64_column(stmt, 0));
    triple.subject_name = VTRY(text_column(stmt, 1));
    triple.name_key = VTRY(text_column(stmt, 2));
    page.push_back(std::move(triple));
  }
  return page;
}

base::Status link_triple_subject(Storage& storage, std::int64_t triple_id, std::int64_t identity_id) {
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  auto done = [&]() -> base::Status {
    auto stmt = VTRY(Statement::prepare(
        *guard,
        "UPDATE relationship_triples SET subject_identity_id = ?2 WHERE id = ?1 AND subject_identity_id IS NULL"));
    stmt.bind(1, triple_id).bind(2, identity_id);
    VTRY(stmt.step());
    return {};
  }();
  if (!done) return base::fail(base::Error::wrap("set_triple_subject_identity", std::move(done).error()));
  return {};
}

}  // namespace

base::Result<std::uint64_t> reconcile_triple_subjects(Storage& storage) {
  const auto name_keys = VTRY(live_identity_name_keys(storage));
  std::uint64_t linked = 0;
  if (name_keys.empty()) return linked;
  std::int64_t after_id = 0;
  while (linked < kTripleSubjectBatch) {
    const auto page = VTRY(unlinked_triples_after(storage, after_id));
    for (const UnlinkedTriple& triple : page) {
      if (linked >= kTripleSubjectBatch) break;
      if (!name_keys.contains(triple.name_key)) continue;
      const auto identity = VTRY(find_identity_id_by_canonical_name(storage, triple.subject_name));
      if (!identity) continue;
      VTRY(link_triple_subject(storage, triple.id, *identity));
      ++linked;
    }
    if (page.size() < kTripleSubjectBatch) break;
    after_id = page.back().id;
  }
  return linked;
}

}  // namespace vantlecor::storage
