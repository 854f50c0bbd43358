// A migrated vault with people in it, for the identity tests: identities, aliases and the
// rows that point at identities, plus a dump of every people table to show what changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content_test_support.h"
#include "storage/query_rows.h"

namespace vantlecor::storage::test {

struct PersonRow {
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> contact_id = std::nullopt;
  std::string state = "observed";
  std::optional<std::int64_t> merged_into = std::nullopt;
  bool is_self = false;
};

class IdentityVaultTest : public VaultTest {
 protected:
  std::int64_t add_person(const PersonRow& p) {
    auto guard = storage_->writer.lock();
    auto stmt =
        must(Statement::prepare(*guard,
                                "INSERT INTO identities (canonical_name, canonical_email, contact_id, "
                                "promotion_state, merged_into_identity_id, is_self) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    bind_optional_text(stmt, 1, p.name);
    bind_optional_text(stmt, 2, p.email);
    bind_optional_text(stmt, 3, p.contact_id);
    stmt.bind(4, p.state);
    if (p.merged_into) {
      stmt.bind(5, *p.merged_into);
    } else {
      stmt.bind_null(5);
    }
    stmt.bind(6, std::int64_t{p.is_self ? 1 : 0});
    EXPECT_FALSE(must(stmt.step()));
    return sqlite3_last_insert_rowid(guard->raw());
  }

  void add_alias(std::int64_t identity, const std::string& kind, const std::string& value, double confidence = 1.0) {
    auto guard = storage_->writer.lock();
    auto stmt = must(Statement::prepare(
        *guard,
        "INSERT INTO identity_aliases (identity_id, alias_kind, alias_value, confidence) VALUES (?1, ?2, ?3, ?4)"));
    stmt.bind(1, identity).bind(2, kind).bind(3, value).bind(4, confidence);
    EXPECT_FALSE(must(stmt.step()));
  }

  // A triple about `subject_name`, linked to `subject` and `object` when given.
  std::int64_t add_triple(const std::string& subject_name, std::optional<std::int64_t> subject = std::nullopt,
                          std::optional<std::int64_t> object = std::nullopt) {
    auto guard = storage_->writer.lock();
    auto stmt = must(Statement::prepare(
        *guard,
        "INSERT INTO relationship_triples (subject_identity_id, subject_entity_hash, subject_display_name, predicate, "
        "object_identity_id, object_value, valid_from, extraction_confidence, source_channel, sensitivity_tier, "
        "extractor, created_at) VALUES (?1, 'h', ?2, 'works_on', ?3, 'Atlas', '2026-01-01T00:00:00Z', 0.9, 'email', "
        "'normal', 'test', '2026-01-01T00:00:00Z')"));
    if (subject) {
      stmt.bind(1, *subject);
    } else {
      stmt.bind_null(1);
    }
    stmt.bind(2, subject_name);
    if (object) {
      stmt.bind(3, *object);
    } else {
      stmt.bind_null(3);
    }
    EXPECT_FALSE(must(stmt.step()));
    return sqlite3_last_insert_rowid(guard->raw());
  }

  // Every row of the people tables, one text per row with "|" between columns.
  std::vector<std::string> people_tables() {
    std::vector<std::string> out;
    for (const char* table : {"identities", "identity_aliases", "contact_sightings", "channel_messages_index",
                              "channel_contacts", "relationship_triples", "merge_undo"}) {
      auto guard = storage_->writer.lock();
      auto stmt = must(Statement::prepare(*guard, std::string("SELECT * FROM ") + table + " ORDER BY rowid"));
      while (must(stmt.step())) {
        std::string row = table;
        for (int c = 0; c < stmt.column_count(); ++c)
          row += "|" + (stmt.column_is_null(c) ? "NULL" : stmt.column_text(c));
        out.push_back(std::move(row));
      }
    }
    return out;
  }
};

}  // namespace vantlecor::storage::test
