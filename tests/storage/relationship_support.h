// A migrated vault with relationship triples and the messages they came from, for the
// triple queries and the answers built on them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content_test_support.h"
#include "storage/relationship_triples.h"

namespace vantlecor::storage::test {

struct TripleRow {
  std::string subject_hash;
  std::string subject_name;
  std::string predicate;
  std::string object;
  std::string valid_from = "2026-01-01T00:00:00+00:00";
  std::string created_at = "2026-01-01T00:00:00+00:00";
  std::optional<std::string> ended_at;
  std::optional<std::int64_t> source_message_id;
};

class TripleVaultTest : public VaultTest {
 protected:
  // Stores a triple; returns its id.
  std::int64_t put_triple(const TripleRow& t) {
    {
      auto guard = storage_->writer.lock();
      auto stmt = must(Statement::prepare(
          *guard,
          "INSERT INTO relationship_triples (subject_entity_hash, subject_display_name, predicate, object_value, "
          "valid_from, ended_at, source_message_id, extraction_confidence, source_channel, sensitivity_tier, "
          "extractor, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0.9, 'email', 'normal', 'test', ?8)"));
      stmt.bind(1, t.subject_hash).bind(2, t.subject_name).bind(3, t.predicate).bind(4, t.object).bind(5, t.valid_from);
      if (t.ended_at)
        stmt.bind(6, *t.ended_at);
      else
        stmt.bind_null(6);
      if (t.source_message_id)
        stmt.bind(7, *t.source_message_id);
      else
        stmt.bind_null(7);
      stmt.bind(8, t.created_at);
      EXPECT_FALSE(must(stmt.step()));
    }
    return number("SELECT MAX(id) FROM relationship_triples");
  }

  // Stores a message of the given direction (with its content item); returns its row id.
  std::int64_t put_message(const std::string& server_id, const std::string& direction) {
    put({.id = "item-" + server_id, .source_type = "ChannelEmail", .source_id = server_id});
    exec(
        "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, direction) "
        "VALUES ('item-" +
        server_id + "', '" + server_id + "', 'email', '2026-01-01T00:00:00Z', '" + direction + "')");
    return number("SELECT MAX(id) FROM channel_messages_index");
  }

  struct PersonRow {
    std::optional<std::string> name;
    std::optional<std::string> email;
    bool vip = false;
    std::optional<std::string> last_seen;
    bool hidden = false;
    std::optional<std::int64_t> merged_into;
  };
  // Stores an identity; returns its id.
  std::int64_t put_person(const PersonRow& p) {
    {
      auto guard = storage_->writer.lock();
      auto stmt = must(Statement::prepare(*guard,
                                          "INSERT INTO identities (canonical_name, canonical_email, is_vip, "
                                          "last_meaningful_interaction_at, is_hidden, merged_into_identity_id) "
                                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
      const auto text_or_null = [&](int i, const std::optional<std::string>& v) {
        if (v)
          stmt.bind(i, *v);
        else
          stmt.bind_null(i);
      };
      text_or_null(1, p.name);
      text_or_null(2, p.email);
      stmt.bind(3, std::int64_t{p.vip}).bind(5, std::int64_t{p.hidden});
      text_or_null(4, p.last_seen);
      if (p.merged_into)
        stmt.bind(6, *p.merged_into);
      else
        stmt.bind_null(6);
      EXPECT_FALSE(must(stmt.step()));
    }
    return number("SELECT MAX(id) FROM identities");
  }
  void put_alias(std::int64_t identity, const std::string& value) {
    exec("INSERT INTO identity_aliases (identity_id, alias_kind, alias_value) VALUES (" + std::to_string(identity) +
         ", 'email', '" + value + "')");
  }
  // `count` messages from a person, each received at `received_at`.
  void put_messages_from(std::int64_t identity, int count, const std::string& received_at,
                         const std::string& direction = "inbound") {
    for (int i = 0; i < count; ++i) {
      const std::string server_id = "msg-" + std::to_string(++messages_);
      put({.id = "item-" + server_id, .source_type = "ChannelEmail", .source_id = server_id});
      exec(
          "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, direction, "
          "sender_identity_id) VALUES ('item-" +
          server_id + "', '" + server_id + "', 'email', '" + received_at + "', '" + direction + "', " +
          std::to_string(identity) + ")");
    }
  }

  static std::vector<std::string> objects_of(const std::vector<RelationshipTriple>& triples) {
    std::vector<std::string> out;
    for (const auto& t : triples) out.push_back(t.object_value);
    return out;
  }

 private:
  int messages_ = 0;
};

}  // namespace vantlecor::storage::test
