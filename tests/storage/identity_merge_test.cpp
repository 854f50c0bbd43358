#include "storage/identity_merge.h"

#include "identity_test_support.h"

namespace vantlecor::storage {
namespace {

using test::must;

constexpr const char* kMergedAt = "2026-03-04T05:06:07.5+00:00";

class IdentityMergeTest : public test::IdentityVaultTest {
 protected:
  // Everything that can point at an identity, pointing at `id`.
  void attach_everything_to(std::int64_t id) {
    const std::string who = std::to_string(id);
    add_alias(id, "Email", "m@x.org");
    add_alias(id, "SlackUserId", "U1");
    exec("INSERT INTO contact_sightings (identity_id, source_kind, observed_at) VALUES (" + who +
         ", 'ScreenCapture', '2026-01-01T00:00:00Z'), (" + who + ", 'Message', '2026-01-02T00:00:00Z')");
    put({.id = "item-1"});
    exec(
        "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, "
        "sender_identity_id) VALUES ('item-1', 'msg-1', 'email', '2026-01-01T00:00:00Z', " +
        who + "), ('item-1', 'msg-2', 'email', '2026-01-02T00:00:00Z', " + who + ")");
    exec("INSERT INTO channel_contacts (server_contact_id, identity_id, updated_at) VALUES ('contact-1', " + who +
         ", '2026-01-01T00:00:00Z')");
    add_triple("Merged Person", id);
    add_triple("Merged Person", id);
    add_triple("Someone", std::nullopt, id);
  }

  std::int64_t rows_pointing_at(std::int64_t id) {
    const std::string who = std::to_string(id);
    return number("SELECT (SELECT COUNT(*) FROM identity_aliases WHERE identity_id = " + who +
                  ") + (SELECT COUNT(*) FROM contact_sightings WHERE identity_id = " + who +
                  ") + (SELECT COUNT(*) FROM channel_messages_index WHERE sender_identity_id = " + who +
                  ") + (SELECT COUNT(*) FROM channel_contacts WHERE identity_id = " + who +
                  ") + (SELECT COUNT(*) FROM relationship_triples WHERE subject_identity_id = " + who +
                  " OR object_identity_id = " + who + ")");
  }

  std::vector<std::string> undo_rows() {
    return texts("SELECT survivor_id || ' ' || merged_id || ' ' || merged_at || ' ' || snapshot_json FROM merge_undo");
  }
};

TEST_F(IdentityMergeTest, MovesEverythingToTheSurvivorAndKeepsAnExactSnapshot) {
  const auto survivor = add_person({.name = std::nullopt, .email = "s@x.org"});
  const auto merged = add_person({.name = "Merged Person", .email = "m@x.org", .contact_id = "c-9"});
  attach_everything_to(merged);
  const auto other_rows = rows_pointing_at(survivor);

  EXPECT_TRUE(must(merge_identities(*storage_, survivor, merged, kMergedAt)));

  EXPECT_EQ(undo_rows(), std::vector<std::string>{
                             "1 2 2026-03-04T05:06:07.5+00:00 "
                             R"({"alias_keys":[["Email","m@x.org"],["SlackUserId","U1"]],)"
                             R"("contact_server_ids":["contact-1"],"message_server_ids":["msg-1","msg-2"],)"
                             R"("sighting_ids":[2,1],)"  // newest sighting first, as the index reads them
                             R"("survivor_pre":{"canonical_email":"s@x.org","canonical_name":null,"contact_id":null},)"
                             R"("triple_object_ids":[3],"triple_subject_ids":[1,2]})"});
  EXPECT_EQ(rows_pointing_at(merged), 0);
  EXPECT_EQ(rows_pointing_at(survivor), other_rows + 10);
  EXPECT_EQ(texts("SELECT canonical_name || ' ' || canonical_email || ' ' || contact_id FROM identities WHERE id = 1"),
            std::vector<std::string>{"Merged Person s@x.org c-9"});
  EXPECT_EQ(texts("SELECT merged_into_identity_id || ' ' || merged_at FROM identities WHERE id = 2"),
            std::vector<std::string>{"1 2026-03-04T05:06:07.5+00:00"});
  EXPECT_EQ(number("SELECT COUNT(*) FROM merge_undo WHERE created_at GLOB "
                   "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z'"),
            1);
}

TEST_F(IdentityMergeTest, AnIdentityWithNothingAttachedStillMerges) {
  const auto survivor = add_person({.name = "Sue", .email = std::nullopt, .contact_id = "c-1"});
  const auto merged = add_person({.name = "Other", .email = "o@x.org"});
  EXPECT_TRUE(must(merge_identities(*storage_, survivor, merged, kMergedAt)));
  EXPECT_EQ(undo_rows(), std::vector<std::string>{
                             "1 2 2026-03-04T05:06:07.5+00:00 "
                             R"({"alias_keys":[],"contact_server_ids":[],"message_server_ids":[],"sighting_ids":[],)"
                             R"("survivor_pre":{"canonical_email":null,"canonical_name":"Sue","contact_id":"c-1"},)"
                             R"("triple_object_ids":[],"triple_subject_ids":[]})"});
  EXPECT_EQ(texts("SELECT canonical_name || ' ' || canonical_email || ' ' || contact_id FROM identities WHERE id = 1"),
            std::vector<std::string>{"Sue o@x.org c-1"});
}

// Vaults written before the alias pair was unique can hold one alias on two identities.
TEST_F(IdentityMergeTest, AnAliasBothHoldEndsOnceOnTheSurvivorAndIsNotListed) {
  exec(
      "CREATE TABLE aliases_loose AS SELECT * FROM identity_aliases; DROP TABLE identity_aliases; "
      "CREATE TABLE identity_aliases (id INTEGER PRIMARY KEY AUTOINCREMENT, identity_id INTEGER NOT NULL, "
      "alias_kind TEXT NOT NULL, alias_value TEXT NOT NULL, confidence REAL NOT NULL DEFAULT 1.0, source_kind TEXT, "
      "created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))); DROP TABLE aliases_loose;");
  const auto survivor = add_person({.name = "S", .email = std::nullopt});
  const auto merged = add_person({.name = "M", .email = std::nullopt});
  add_alias(survivor, "Phone", "+1555");
  add_alias(merged, "Phone", "+1555");
  add_alias(merged, "Phone", "+1666");
  add_alias(merged, "phone", "+1555");  // another kind: not the same alias
  EXPECT_TRUE(must(merge_identities(*storage_, survivor, merged, kMergedAt)));
  EXPECT_EQ(texts("SELECT identity_id || ' ' || alias_kind || ' ' || alias_value FROM identity_aliases ORDER BY id"),
            (std::vector<std::string>{"1 Phone +1555", "1 Phone +1666", "1 phone +1555"}));
  EXPECT_EQ(texts("SELECT json_extract(snapshot_json, '$.alias_keys') FROM merge_undo"),
            std::vector<std::string>{R"([["Phone","+1666"],["phone","+1555"]])"});
}

TEST_F(IdentityMergeTest, RefusedMergesChangeNothing) {
  const auto survivor = add_person({.name = "S", .email = std::nullopt});
  const auto merged = add_person({.name = "M", .email = std::nullopt});
  const auto tombstone = add_person({.name = "T", .email = std::nullopt, .merged_into = survivor});
  attach_everything_to(merged);

  struct Case {
    std::string name;
    std::int64_t survivor, merged;
    std::string error;  // empty: the result is false
    std::string trigger = {};
  };
  const std::vector<Case> cases = {
      {"into itself", merged, merged, "cannot merge an identity into itself"},
      {"merged is missing", survivor, 99, "merged identity 99 not found"},
      {"survivor is missing", 77, merged, "read survivor canonicals: no identity 77"},
      {"survivor is merged", tombstone, merged, "survivor identity 3 is merged into another"},
      {"already merged", merged, tombstone, ""},
      {"undo row refused", survivor, merged, "write merge undo snapshot: undo refused",
       "CREATE TEMP TRIGGER refuse_undo BEFORE INSERT ON merge_undo BEGIN SELECT RAISE(ABORT, 'undo refused'); END;"},
      {"name is not UTF-8", survivor, merged,
       "merge undo snapshot holds text that is not valid UTF-8: [json.exception.type_error.316] invalid UTF-8 byte at "
       "index 1: 0x28",
       "UPDATE identities SET canonical_name = CAST(x'C328' AS TEXT) WHERE id = 1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = people_tables();
    if (!c.trigger.empty()) exec(c.trigger);
    const auto expected_tables = people_tables();
    const auto result = merge_identities(*storage_, c.survivor, c.merged, kMergedAt);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().chain();
      EXPECT_FALSE(*result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().chain(), c.error);
    }
    EXPECT_EQ(people_tables(), expected_tables);
    exec("DROP TRIGGER IF EXISTS temp.refuse_undo; UPDATE identities SET canonical_name = 'S' WHERE id = 1;");
    EXPECT_EQ(people_tables(), before);
  }

  storage_->writer.poison();
  const auto poisoned = merge_identities(*storage_, survivor, merged, kMergedAt);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vantlecor::storage
