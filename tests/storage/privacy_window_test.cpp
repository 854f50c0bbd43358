// The privacy window count and delete: classes, inclusive and open bounds, batches of 500,
// partial failures, and the derived copies the delete takes along (captured messages, cards,
// rollups of every local day the window touches), with the counts still previewing it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "storage/channel_store_support.h"
#include "storage/content_test_support.h"
#include "storage/database.h"
#include "storage/privacy_window.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using test::must;

constexpr PrivacyDeleteScope kEverything{true, true, true, true, true, true};

class PrivacyWindowTest : public test::VaultTest {
 protected:
  // An item with a captured message derived from it.
  void add_item(const std::string& id, const std::string& type, const std::string& at) {
    exec(
        fmt::format("INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, "
                    "source_metadata, hash_for_dedup) VALUES ('{0}', '{1}', '{0}', '{2}', 't', '{{}}', '{0}')",
                    id, type, at));
    exec(
        fmt::format("INSERT INTO captured_messages (thread_key, sender, content_time, text, text_hash, "
                    "source_content_item_id, created_at) VALUES ('k', 's', '{1}', 't', '{0}', '{0}', 'c')",
                    id, at));
  }
  void add_activity(const std::string& at) {
    exec(
        "INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, "
        "detectors_evaluated_json, detectors_fired_json, created_at) VALUES ('" +
        at + "', 'a', 'w', 'chat', 's', '[]', '[]', 'x')");
    exec("INSERT INTO app_focus_sessions (app_name, gained_at) VALUES ('a', '" + at + "')");
    exec("INSERT INTO activity_segments (bucket_start, started_at, ended_at, created_at, updated_at) VALUES ('" + at +
         "', '" + at + "', '" + at + "', 'c', 'c')");
  }
  void add_card(const std::string& from, const std::string& to, const std::string& status) {
    exec("INSERT INTO activity_cards (started_at, ended_at, title, status, created_at, updated_at) VALUES ('" + from +
         "', '" + to + "', 't', '" + status + "', 'c', 'c')");
  }
  void add_rollup(const std::string& day) {
    exec("INSERT INTO project_day_rollups (day, project_id, active_seconds) VALUES ('" + day + "', 0, 1)");
  }
  // One of every class at each stamp.
  void add_all_classes(const std::vector<std::string>& stamps) {
    int n = 0;
    for (const std::string& at : stamps) {
      for (const char* type : {"ScreenCapture", "MeetingTranscript", "ChannelSlack", "EmailArchive", "Document"})
        add_item(fmt::format("{}-{}", type, n), type, at);
      add_activity(at);
      ++n;
    }
  }
};

TEST_F(PrivacyWindowTest, TheCountPreviewsTheDeleteWithInclusiveAndOpenBounds) {
  add_all_classes({"2026-03-01T00:00:00+00:00", "2026-03-02T00:00:00+00:00", "2026-03-03T00:00:00+00:00"});
  struct Case {
    std::optional<std::string> since, until;
    std::uint64_t per_class;
  };
  const Case cases[] = {
      {"2026-03-02T00:00:00+00:00", "2026-03-02T00:00:00+00:00", 1},  // since equal to until
      {"2026-03-01T00:00:00+00:00", "2026-03-02T00:00:00+00:00", 2},  // both ends inclusive
      {std::nullopt, "2026-03-01T00:00:00+00:00", 1},
      {"2026-03-03T00:00:00+00:00", std::nullopt, 1},
      {std::nullopt, std::nullopt, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since.value_or("-") + " " + c.until.value_or("-"));
    const PrivacyWindow window{c.since, c.until};
    const std::uint64_t n = c.per_class;
    const PrivacyCounts expected{n, 0, 3 * n, n, 2 * n, n};
    EXPECT_EQ(must(privacy_bulk_count(*storage_, kEverything, window)), expected);
  }
  const PrivacyWindow window{"2026-03-01T00:00:00+00:00", "2026-03-02T00:00:00+00:00"};
  const PrivacyCounts preview = must(privacy_bulk_count(*storage_, kEverything, window));
  EXPECT_EQ(must(privacy_bulk_delete(*storage_, kEverything, window)), preview);
  EXPECT_EQ(must(privacy_bulk_count(*storage_, kEverything, {})), (PrivacyCounts{1, 0, 3, 1, 2, 1}));
  EXPECT_EQ(must(privacy_bulk_count(*storage_, kEverything, window)), PrivacyCounts{});
}

TEST_F(PrivacyWindowTest, OnlyTheChosenClassesAreTouched) {
  add_all_classes({"2026-03-01T00:00:00+00:00"});
  EXPECT_EQ(must(privacy_bulk_delete(*storage_, {.screen_images = true}, {})), PrivacyCounts{});
  EXPECT_EQ(must(privacy_bulk_delete(*storage_, {.meetings = true, .documents = true}, {})),
            (PrivacyCounts{.meetings = 1, .documents = 1}));
  EXPECT_EQ(must(privacy_bulk_count(*storage_, kEverything, {})), (PrivacyCounts{1, 0, 3, 0, 2, 0}));
}

TEST_F(PrivacyWindowTest, TheDeleteTakesTheDerivedCopiesAlongAndSaysSo) {
  test::ScopedTimeZone zone("America/New_York");
  add_item("screen-in", "ScreenCapture", "2026-03-02T03:00:00+00:00");
  add_item("screen-out", "ScreenCapture", "2026-03-04T03:00:00+00:00");
  ASSERT_TRUE(store_item_embeddings(*storage_, "screen-in", chunks({0, 1})));
  ASSERT_TRUE(store_item_embeddings(*storage_, "screen-out", chunks({0})));
  add_activity("2026-03-02T03:00:00+00:00");
  // The window is local 2026-03-01 22:00 to 2026-03-03 07:00 in New York.
  const PrivacyWindow window{"2026-03-02T03:00:00+00:00", "2026-03-03T12:00:00+00:00"};
  add_card("2026-03-01T00:00:00+00:00", "2026-03-02T03:00:00+00:00", "active");      // ends at since
  add_card("2026-03-03T12:00:00+00:00", "2026-03-05T00:00:00+00:00", "superseded");  // starts at until
  add_card("2026-03-02T05:00:00+00:00", "2026-03-02T06:00:00+00:00", "archived");
  add_card("2026-03-01T00:00:00+00:00", "2026-03-02T02:59:59+00:00", "active");  // before: stays
  add_card("2026-03-03T12:00:01+00:00", "2026-03-04T00:00:00+00:00", "active");  // after: stays
  for (const char* day : {"2026-02-28", "2026-03-01", "2026-03-02", "2026-03-03", "2026-03-04"}) add_rollup(day);

  vantlecor::test::LogCapture logs;
  const PrivacyCounts counts =
      must(privacy_bulk_delete(*storage_, {.screen_captures = true, .activity_log = true}, window));
  EXPECT_EQ(counts, (PrivacyCounts{.screen_captures = 1, .activity_log = 3}));
  EXPECT_EQ(texts("SELECT id FROM content_items"), std::vector<std::string>{"screen-out"});
  EXPECT_EQ(texts("SELECT source_content_item_id FROM captured_messages"), std::vector<std::string>{"screen-out"});
  EXPECT_EQ(embedding_rows("screen-in"), (EmbeddingRows{0, 0, 0, 0}));
  EXPECT_EQ(embedding_rows("screen-out"), (EmbeddingRows{1, 1, 1, 1}));
  EXPECT_EQ(texts("SELECT started_at FROM activity_cards ORDER BY id"),
            (std::vector<std::string>{"2026-03-01T00:00:00+00:00", "2026-03-03T12:00:01+00:00"}));
  EXPECT_EQ(texts("SELECT day FROM project_day_rollups ORDER BY day"),
            (std::vector<std::string>{"2026-02-28", "2026-03-04"}));

  const auto events = logs.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].message, "privacy: user-initiated bulk delete of captured data");
  EXPECT_EQ(events[0].fields, (std::map<std::string, std::string>{{"screen", "1"},
                                                                  {"activity", "3"},
                                                                  {"meetings", "0"},
                                                                  {"channels", "0"},
                                                                  {"documents", "0"},
                                                                  {"since", window.since.value()},
                                                                  {"until", window.until.value()}}));
  EXPECT_EQ(events[1].message, "privacy: removed derived copies");
  EXPECT_EQ(events[1].fields, (std::map<std::string, std::string>{{"captured_messages", "1"},
                                                                  {"facts", "0"},
                                                                  {"commitments", "0"},
                                                                  {"memories", "0"},
                                                                  {"sightings", "0"},
                                                                  {"activity_cards", "3"},
                                                                  {"project_day_rollups", "3"}}));
}

TEST_F(PrivacyWindowTest, AnEmptyScopeDeletesNothingButStillLogs) {
  add_all_classes({"2026-03-01T00:00:00+00:00"});
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(must(privacy_bulk_delete(*storage_, {}, {})), PrivacyCounts{});
  ASSERT_EQ(logs.events().size(), 2u);
  EXPECT_EQ(logs.events()[0].fields.at("since"), "∅");
  EXPECT_EQ(must(privacy_bulk_count(*storage_, kEverything, {})), (PrivacyCounts{1, 0, 3, 1, 2, 1}));
}

TEST_F(PrivacyWindowTest, ItemsGoInBatchesOfFiveHundredReadByRowid) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) SELECT printf('d%04d', i), 'Document', i, '2026-03-01T00:00:00+00:00', 't', '{}', i FROM n");
  add_item("screen", "ScreenCapture", "2026-03-01T00:00:00+00:00");
  test::SqlTrace trace(connections());
  EXPECT_EQ(must(privacy_bulk_delete(*storage_, {.documents = true}, {})), (PrivacyCounts{.documents = 1001}));
  int begins = 0, selects = 0;
  for (const auto& run : trace.runs()) {
    begins += run.sql.starts_with("BEGIN") ? 1 : 0;
    selects += run.sql.starts_with("SELECT rowid, id FROM content_items") ? 1 : 0;
  }
  EXPECT_EQ(begins, 3);   // 500, 500, 1
  EXPECT_EQ(selects, 4);  // the last read finds nothing
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items"), 1);
}

TEST_F(PrivacyWindowTest, AFailureKeepsWhatWasCommittedBeforeIt) {
  // A failing delete of the 600th document: the first batch of 500 stays deleted.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
      "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
      "hash_for_dedup) SELECT printf('d%04d', i), 'Document', i, '2026-03-01T00:00:00+00:00', 't', '{}', i FROM n");
  add_item("d9999", "Document", "2026-03-01T00:00:00+00:00");
  exec(
      "CREATE TRIGGER keep_d0600 BEFORE DELETE ON content_items WHEN old.id = 'd0600' "
      "BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto failed = privacy_bulk_delete(*storage_, {.documents = true}, {});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "delete_content_items_windowed delete");
  EXPECT_EQ(number("SELECT COUNT(*) FROM content_items"), 201);
  EXPECT_EQ(number("SELECT COUNT(*) FROM captured_messages"), 1);  // rolled back with its batch

  // The activity tables go one after the other: a failing second leaves the first deleted.
  add_activity("2026-03-01T00:00:00+00:00");
  exec("CREATE TRIGGER keep_focus BEFORE DELETE ON app_focus_sessions BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto partial = privacy_bulk_delete(*storage_, {.activity_log = true}, {});
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().message, "delete_simple_windowed app_focus_sessions");
  EXPECT_EQ(number("SELECT COUNT(*) FROM screen_audit_log"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM activity_segments"), 1);
}

TEST_F(PrivacyWindowTest, APoisonedWriterDeletesNothing) {
  add_all_classes({"2026-03-01T00:00:00+00:00"});
  storage_->writer.poison();
  for (auto r : {privacy_bulk_delete(*storage_, kEverything, {}), privacy_bulk_count(*storage_, kEverything, {})}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
  }
  auto conn = storage_->writer.lock();
  EXPECT_EQ(must(query_int64(*conn, "SELECT COUNT(*) FROM content_items")).value_or(0), 5);
}

}  // namespace
}  // namespace vantlecor::storage

namespace vantlecor::storage {
namespace {

class PrivacyThreadsTest : public test::ChannelVaultTest {};

// Deleting channel messages derives the touched threads again from what remains: a flag set by
// a deleted message goes with it, and a conversation left empty loses its row. Threads the
// delete did not touch keep theirs, and the counts name only content items.
TEST_F(PrivacyThreadsTest, ThreadsAreDerivedAgainFromTheMessagesThatRemain) {
  BatchMessage old_reply = message("m-old", "2026-03-01T09:00:00Z");
  old_reply.direction = "outbound";
  old_reply.reply_needed = false;
  BatchMessage ask = message("m-ask", "2026-03-05T09:00:00Z");  // asks for a reply: waiting on the user
  BatchMessage lone = message("m-lone", "2026-03-06T09:00:00Z");
  lone.thread_id = "th-2";
  BatchMessage other = message("m-other", "2026-03-02T09:00:00Z");
  other.thread_id = "th-3";
  apply_ok({old_reply, ask, lone, other});
  const std::string th3_before = row("SELECT * FROM channel_threads WHERE server_thread_id = 'th-3'");
  ASSERT_EQ(row("SELECT waiting_on_user, last_message_at FROM channel_threads WHERE server_thread_id = 'th-1'"),
            "1|2026-03-05T09:00:00Z");

  const PrivacyWindow window{"2026-03-04T00:00:00+00:00", std::nullopt};
  const PrivacyCounts counts = must(privacy_bulk_delete(*storage_, {.channel_messages = true}, window));
  EXPECT_EQ(counts, (PrivacyCounts{0, 0, 0, 0, 2, 0}));
  EXPECT_EQ(row("SELECT waiting_on_user, last_message_at FROM channel_threads WHERE server_thread_id = 'th-1'"),
            "0|2026-03-01T09:00:00Z");
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_threads WHERE server_thread_id = 'th-2'"), 0);
  EXPECT_EQ(
      number(
          "SELECT COUNT(*) FROM channel_thread_participants WHERE thread_id NOT IN (SELECT id FROM channel_threads)"),
      0);
  EXPECT_EQ(row("SELECT * FROM channel_threads WHERE server_thread_id = 'th-3'"), th3_before);
}

// Everything drawn from a deleted message goes with it, kind by kind, while the same kinds
// drawn from a message outside the window stay; a fact that superseded a kept one lets go of it.
TEST_F(PrivacyThreadsTest, EveryKindDerivedFromADeletedItemGoesWithIt) {
  BatchMessage gone = message("m-gone", "2026-03-05T09:00:00Z");
  gone.body = "zebrafish migration plan";
  BatchMessage kept = message("m-kept", "2026-03-02T09:00:00Z");
  kept.thread_id = "th-2";
  apply_ok({gone, kept});
  for (const char* server_id : {"m-gone", "m-kept"}) {
    const std::string item = rows(fmt::format(
        "SELECT content_item_id FROM channel_messages_index WHERE server_id = '{}'", server_id))[0];
    const std::string index_id =
        rows(fmt::format("SELECT id FROM channel_messages_index WHERE server_id = '{}'", server_id))[0];
    const std::string triple =
        "INSERT INTO relationship_triples (subject_entity_hash, subject_display_name, predicate, object_value, "
        "valid_from, extraction_confidence, source_channel, sensitivity_tier, extractor, created_at, ";
    exec(triple + fmt::format("source_message_id) VALUES ('h', 'Ann', 'works_at', '{0} by message', 'v', 1, 'c', "
                              "'LOW', 'e', 'c', {1})",
                              server_id, index_id));
    exec(triple + fmt::format("source_content_item_id) VALUES ('h', 'Ann', 'works_at', '{0} by item', 'v', 1, 'c', "
                              "'LOW', 'e', 'c', '{1}')",
                              server_id, item));
    exec(fmt::format(
        "INSERT INTO channel_commitments (server_commitment_id, description, created_at, updated_at, source_item_id) "
        "VALUES ('local:{0}:0', '{0}', 'c', 'c', '{0}'), ('srv-{0}', '{0}', 'c', 'c', '{1}')",
        server_id, item));
    exec(fmt::format(
        "INSERT INTO channel_memories (server_memory_id, content, created_at, updated_at) "
        "VALUES ('local:{0}', 'memory of {0}', 'c', 'c')",
        server_id));
    exec(fmt::format(
        "INSERT INTO contact_sightings (identity_id, source_kind, observed_at, summary, content_item_id) "
        "VALUES (1, 'message', 'o', '{0}', '{1}')",
        server_id, item));
  }
  // The kept message's fact was superseded by one of the deleted message.
  exec(
      "UPDATE relationship_triples SET superseded_by_triple_id = (SELECT id FROM relationship_triples WHERE "
      "object_value = 'm-gone by message') WHERE object_value = 'm-kept by item'");

  vantlecor::test::LogCapture logs;
  ASSERT_TRUE(privacy_bulk_delete(*storage_, {.channel_messages = true}, {"2026-03-04T00:00:00+00:00", {}}));

  struct Kind {
    const char* name;
    std::string rows_left;  // what remains of that kind, both messages' rows ordered
    std::vector<std::string> expected;
  };
  const Kind kinds[] = {
      {"facts", "SELECT object_value || '/' || coalesce(superseded_by_triple_id, 'none') FROM relationship_triples "
                "ORDER BY id",
       {"m-kept by message/none", "m-kept by item/none"}},
      {"commitments", "SELECT server_commitment_id FROM channel_commitments ORDER BY id", {"local:m-kept:0", "srv-m-kept"}},
      {"memories", "SELECT server_memory_id FROM channel_memories ORDER BY id", {"local:m-kept"}},
      {"memory index", "SELECT memory_id FROM channel_memories_fts ORDER BY rowid", {"local:m-kept"}},
      {"sightings", "SELECT summary FROM contact_sightings ORDER BY id", {"m-kept"}},
      {"messages", "SELECT server_id FROM channel_messages_index ORDER BY id", {"m-kept"}},
      {"word index", "SELECT COUNT(*) FROM content_items_fts WHERE content_items_fts MATCH 'zebrafish'", {"0"}},
      {"trigram index", "SELECT COUNT(*) FROM content_items_fts_trigram WHERE content_items_fts_trigram MATCH 'zebrafi'",
       {"0"}},
      {"threads", "SELECT server_thread_id FROM channel_threads ORDER BY id", {"th-2"}},
  };
  for (const Kind& k : kinds) EXPECT_EQ(rows(k.rows_left), k.expected) << k.name;
  const auto derived = logs.find("privacy: removed derived copies");
  ASSERT_TRUE(derived);
  EXPECT_EQ(derived->fields.at("facts"), "2");
  EXPECT_EQ(derived->fields.at("commitments"), "2");
  EXPECT_EQ(derived->fields.at("memories"), "1");
  EXPECT_EQ(derived->fields.at("sightings"), "1");
  EXPECT_EQ(number("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

// Threads left empty by an earlier run that stopped between its batches (and its recompute)
// are removed by the next delete of channel messages, whatever its window.
TEST_F(PrivacyThreadsTest, ARunRemovesConversationsAnEarlierRunLeftEmpty) {
  BatchMessage gone = message("m-gone", "2026-03-05T09:00:00Z");
  BatchMessage kept = message("m-kept", "2026-03-02T09:00:00Z");
  kept.thread_id = "th-2";
  apply_ok({gone, kept});
  // As an interrupted run of an older release left it: the message gone, its thread kept.
  exec("DELETE FROM content_items WHERE id = (SELECT content_item_id FROM channel_messages_index "
       "WHERE server_id = 'm-gone')");
  ASSERT_EQ(number("SELECT COUNT(*) FROM channel_threads"), 2);
  ASSERT_TRUE(privacy_bulk_delete(*storage_, {.channel_messages = true}, {"2030-01-01T00:00:00+00:00", {}}));
  EXPECT_EQ(rows("SELECT server_thread_id FROM channel_threads"), std::vector<std::string>{"th-2"});
  EXPECT_EQ(number("SELECT COUNT(*) FROM channel_thread_participants WHERE thread_id NOT IN "
                   "(SELECT id FROM channel_threads)"),
            0);
}

}  // namespace
}  // namespace vantlecor::storage
