#include <dlfcn.h>
#include <sqlite3.h>

#include <map>
#include <set>
#include <sstream>

#include "storage/schema.h"
#include "storage_test_support.h"
#include "support/temp_dir.h"

namespace vantlecor::storage {
namespace {

using test::must;

// A vault database in memory with the connection settings that matter to the schema.
Connection memory_vault() {
  EXPECT_TRUE(register_vector_extension());
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  Connection conn(db);
  EXPECT_TRUE(conn.exec("PRAGMA foreign_keys = ON;"));
  return conn;
}

// All values of a one-column query joined with "|" (NULL written as "NULL").
std::string column(const Connection& conn, const std::string& sql) {
  auto stmt = must(Statement::prepare(conn, sql));
  std::string out;
  bool first = true;
  while (must(stmt.step())) {
    if (!first) out += "|";
    first = false;
    out += stmt.column_is_null(0) ? "NULL" : stmt.column_text(0);
  }
  return out;
}

std::set<std::string> names(const Connection& conn, const std::string& sql) {
  std::set<std::string> out;
  auto stmt = must(Statement::prepare(conn, sql));
  while (must(stmt.step())) out.insert(stmt.column_text(0));
  return out;
}

std::set<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> out;
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

// What the schema holds, by kind; the vector tables' own storage tables are left out.
struct Inventory {
  std::set<std::string> tables, virtual_tables, views, triggers;
  std::map<std::string, std::set<std::string>> indexes;  // table -> named indexes
};

Inventory inventory(const Connection& conn) {
  Inventory inv;
  inv.virtual_tables = names(conn, "SELECT name FROM pragma_table_list WHERE type = 'virtual' AND schema = 'main'");
  const auto vec_tables =
      names(conn, "SELECT name FROM sqlite_master WHERE sql LIKE 'CREATE VIRTUAL TABLE % USING vec0%'");
  for (const auto& t : names(conn,
                             "SELECT name FROM pragma_table_list WHERE type = 'table' AND schema = 'main' "
                             "AND name NOT LIKE 'sqlite_%'")) {
    bool vec_storage = false;
    for (const auto& v : vec_tables) vec_storage |= t.rfind(v + "_vector_chunks", 0) == 0;
    if (!vec_storage) inv.tables.insert(t);
  }
  inv.views = names(conn, "SELECT name FROM sqlite_master WHERE type = 'view'");
  inv.triggers = names(conn, "SELECT name FROM sqlite_master WHERE type = 'trigger'");
  auto stmt = must(
      Statement::prepare(conn, "SELECT tbl_name, name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"));
  while (must(stmt.step())) inv.indexes[stmt.column_text(0)].insert(stmt.column_text(1));
  return inv;
}

std::size_t index_count(const Inventory& inv) {
  std::size_t n = 0;
  for (const auto& [t, idx] : inv.indexes) n += idx.size();
  return n;
}

TEST(Schema, VersionOneLayoutHasTheBaselineShape) {
  Connection conn = memory_vault();
  ASSERT_TRUE(run_schema_steps(conn, 1));
  const Inventory inv = inventory(conn);
  EXPECT_EQ(inv.tables.size() - 1, 38u);  // less schema_version, which the runner makes
  EXPECT_EQ(index_count(inv), 72u);
  EXPECT_EQ(inv.virtual_tables.size(), 6u);
  EXPECT_EQ(inv.views.size(), 1u);
  EXPECT_EQ(inv.triggers.size(), 9u);
  EXPECT_TRUE(inv.indexes.at("content_items").contains("idx_content_items_source_type"));
  EXPECT_EQ(column(conn, "SELECT sql FROM sqlite_master WHERE name = 'content_items_fts_trigram'")
                    .find("content='content_items'") != std::string::npos,
            true);
}

TEST(Schema, CurrentVersionInventory) {
  Connection conn = memory_vault();
  ASSERT_TRUE(storage_migrate(conn));
  const Inventory inv = inventory(conn);
  EXPECT_EQ(inv.tables, words(R"(
      schema_version content_items content_embedding_chunks content_embeddings_float sync_state screen_audit_log
      app_focus_sessions identities identity_aliases merge_decisions pending_promotions contact_sightings merge_undo
      identity_profile relationship_triples channel_contacts channel_messages_index channel_threads
      channel_thread_participants channel_commitments channel_calendar_events channel_event_attendees channel_memories
      channel_memory_embedding_links channel_insights_dedup channel_outbox local_imap_accounts
      local_calendar_subscriptions local_fetch_cursors captured_messages chat_extraction_state assistant_notes
      assistant_note_embedding_links conversations conversation_messages tell_dispositions muted_senders muted_subjects
      schedules schedule_runs skills tasks watches watch_fires briefs activity_segments activity_cards
      activity_categories daily_recaps projects project_rules project_day_rollups meeting_templates mcp_tokens
      mcp_audit brainstorm_sessions brainstorm_turns brainstorm_archetype_cache dictation_history style_rules)"));
  EXPECT_EQ(inv.virtual_tables,
            words("content_items_fts content_items_fts_trigram content_embeddings content_embeddings_bits "
                  "channel_memories_fts channel_memory_embeddings assistant_note_embeddings"));
  EXPECT_EQ(inv.views, words("calendar_events_dedup"));
  EXPECT_EQ(inv.triggers, words("content_items_after_insert content_items_after_delete content_items_after_update "
                                "content_items_trigram_after_insert content_items_trigram_after_delete "
                                "content_items_trigram_after_update channel_memories_after_insert "
                                "channel_memories_after_delete channel_memories_after_update"));
  const std::map<std::string, std::string> expected_indexes = {
      {"content_items",
       "idx_content_items_timestamp idx_content_items_type_source idx_content_items_unembedded "
       "idx_content_items_dedup idx_content_items_source_id idx_content_items_type_ts"},
      {"content_embedding_chunks",
       "idx_embedding_chunks_item idx_embedding_chunks_rowid idx_embedding_chunks_content_time"},
      {"screen_audit_log", "idx_screen_audit_log_timestamp idx_screen_audit_log_app"},
      {"app_focus_sessions", "idx_afs_app_gained idx_afs_gained idx_afs_open idx_afs_app_domain_gained"},
      {"identities", "idx_identities_state idx_identities_contact idx_identities_merged_into"},
      {"identity_aliases", "idx_aliases_identity"},
      {"merge_decisions", "idx_merge_decisions_pair"},
      {"pending_promotions", "idx_pending_status idx_pending_candidate"},
      {"contact_sightings", "idx_sightings_identity idx_sightings_observed idx_sightings_content_item"},
      {"merge_undo", "idx_merge_undo_merged"},
      {"relationship_triples",
       "idx_rt_subject_predicate idx_rt_active_by_subject idx_rt_object idx_rt_predicate_validfrom "
       "idx_rt_validfrom idx_rt_source_message idx_rt_subject_unlinked idx_rt_subject_identity "
       "idx_rt_object_identity"},
      {"channel_contacts", "idx_cc_identity_id idx_cc_email idx_cc_strength idx_cc_identity_unlinked"},
      {"channel_messages_index",
       "idx_cmi_received_at idx_cmi_sender idx_cmi_thread idx_cmi_reply_needed_recent "
       "idx_cmi_waiting_recent idx_cmi_sender_email idx_cmi_direction "
       "idx_cmi_classification_pending idx_cmi_content_item idx_cmi_sender_unresolved "
       "idx_cmi_bulk_unclassified idx_cmi_channel_type"},
      {"channel_threads", "idx_ct_last_message idx_ct_waiting_recent"},
      {"channel_thread_participants", "idx_ctp_email"},
      {"channel_commitments", "idx_cco_due_date idx_cco_incomplete idx_cco_identity_open"},
      {"channel_calendar_events",
       "idx_cce_start_at idx_cce_end_at idx_cce_organizer_lower idx_cce_attendees_unresolved idx_cce_title_key"},
      {"channel_event_attendees", "idx_cea_email"},
      {"channel_memories", "idx_cm_entity_hash idx_cm_topic_key idx_cm_sensitivity idx_cm_last_accessed_at"},
      {"channel_memory_embedding_links", "idx_cmel_memory_id"},
      {"channel_outbox", "idx_outbox_pending"},
      {"captured_messages", "idx_cm_thread_time idx_cm_time idx_cm_sender"},
      {"assistant_notes",
       "idx_an_status idx_an_category idx_an_status_category idx_an_updated_at "
       "idx_an_contact_server_id idx_an_last_accessed_at idx_an_identity_id"},
      {"assistant_note_embedding_links", "idx_anel_note_id"},
      {"conversation_messages", "idx_conv_messages_conv_id"},
      {"tell_dispositions", "idx_tell_disp_dismissed idx_tell_disp_snoozed"},
      {"schedules", "idx_schedules_next_run"},
      {"schedule_runs", "idx_schedule_runs_schedule"},
      {"skills", "idx_skills_last_used"},
      {"tasks", "idx_tasks_created_at idx_tasks_status"},
      {"watch_fires", "idx_watch_fires_pending idx_watch_fires_retryable"},
      {"activity_segments", "idx_actseg_started idx_actseg_salience idx_actseg_distilled"},
      {"activity_cards", "idx_activity_cards_active_started idx_activity_cards_superseded"},
      {"project_rules", "idx_project_rules_project"},
      {"mcp_audit", "idx_mcp_audit_ts"},
      {"brainstorm_sessions", "idx_brainstorm_sessions_updated"},
      {"brainstorm_turns", "idx_brainstorm_turns_session_ord"},
      {"dictation_history", "idx_dictation_history_created"},
      {"style_rules", "idx_style_rules_order"},
  };
  std::map<std::string, std::set<std::string>> expected;
  for (const auto& [table, list] : expected_indexes) expected[table] = words(list);
  EXPECT_EQ(inv.indexes, expected);
  // The view's final columns, and the trigram index in its own-content form.
  EXPECT_EQ(column(conn, "SELECT name FROM pragma_table_info('calendar_events_dedup')"),
            "id|server_event_id|title|start_at|end_at|organizer_email|attendees_json|description|location|"
            "is_recurring|all_day|updated_at|recurrence_uid");
  EXPECT_EQ(column(conn, "SELECT sql FROM sqlite_master WHERE name = 'content_items_fts_trigram'").find("content="),
            std::string::npos);
}

TEST(Schema, FreshVaultRecordsEveryStepOnceAndProbesTheVectorTable) {
  Connection conn = memory_vault();
  ASSERT_TRUE(storage_migrate(conn));
  std::string all;
  for (int v = 1; v <= 47; ++v) all += (v > 1 ? "|" : "") + std::to_string(v);
  EXPECT_EQ(column(conn, "SELECT version FROM schema_version ORDER BY rowid"), all);
  EXPECT_TRUE(vector_search_enabled());
  // At the current version (or a newer one) nothing runs.
  ASSERT_TRUE(storage_migrate(conn));
  EXPECT_EQ(must(query_int64(conn, "SELECT count(*) FROM schema_version")).value_or(0), 47);
  ASSERT_TRUE(conn.exec("INSERT INTO schema_version VALUES (50);"));
  ASSERT_TRUE(storage_migrate(conn));
  EXPECT_EQ(must(schema_version(conn)), 50u);
  EXPECT_EQ(must(query_int64(conn, "SELECT count(*) FROM schema_version")).value_or(0), 48);
}

TEST(Schema, UnreadableStoredVersionFailsWithTheFixedText) {
  // The only row, or a text beside numbers (text sorts above every number).
  for (const char* value : {"-1", "'abc'); INSERT INTO schema_version VALUES (3", "4294967296", "2.5"}) {
    SCOPED_TRACE(value);
    Connection conn = memory_vault();
    ASSERT_TRUE(conn.exec(std::string("CREATE TABLE schema_version (version INTEGER NOT NULL);"
                                      "INSERT INTO schema_version VALUES (") +
                          value + ");"));
    auto st = storage_migrate(conn);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, "failed to read schema version");
    EXPECT_NE(st.error().cause, nullptr);
  }
}

TEST(Schema, FailedStepRecordsNothingAndLeavesNoHalfDoneWork) {
  Connection conn = memory_vault();
  // A table the baseline creates late already exists: the baseline fails part-way.
  ASSERT_TRUE(conn.exec("CREATE TABLE activity_segments (x);"));
  auto st = storage_migrate(conn);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "baseline schema (v1) creation failed");
  EXPECT_EQ(must(schema_version(conn)), 0u);
  EXPECT_EQ(must(query_int64(conn, "SELECT count(*) FROM sqlite_master WHERE name = 'content_items'")).value_or(-1), 0);
  // Once the obstacle is gone the next mount starts again at step 1.
  ASSERT_TRUE(conn.exec("DROP TABLE activity_segments;"));
  ASSERT_TRUE(storage_migrate(conn));
  EXPECT_EQ(must(schema_version(conn)), 47u);
}

// Older vaults: build the layout of version N, add rows, then migrate to the current version.
TEST(Schema, OlderVaultsMigrateForwardWithTheirData) {
  struct Case {
    const char* what;
    std::uint32_t from;
    const char* rows;
    const char* check;
    const char* expected;
  };
  const Case cases[] = {
      {"step 4 stamps agent schedules without a channel", 3,
       "INSERT INTO schedules (id, name, instructions, cron_expression, start_at_unix, next_run_at_unix, "
       "created_at_unix,"
       " kind, delivery_channel) VALUES"
       " ('a', 'n', 'i', '* * * * *', 0, 0, 0, 'agent', NULL),"
       " ('b', 'n', 'i', '* * * * *', 0, 0, 0, 'agent-once', NULL),"
       " ('c', 'n', 'i', '* * * * *', 0, 0, 0, 'reminder', NULL),"
       " ('d', 'n', 'i', '* * * * *', 0, 0, 0, 'agent', 'Email');",
       "SELECT id || '=' || ifnull(delivery_channel, 'NULL') FROM schedules ORDER BY id",
       "a=InApp|b=InApp|c=NULL|d=Email"},
      {"step 6 re-keys notes to identities", 5,
       "INSERT INTO identities (id) VALUES (7);"
       "INSERT INTO channel_contacts (server_contact_id, identity_id, updated_at) VALUES ('c1', 7, 't'), ('c2', NULL, "
       "'t');"
       "INSERT INTO assistant_notes (server_note_id, content, category, source, status, contact_server_id,"
       " last_reinforced_at, created_at, updated_at) VALUES"
       " ('n1', 'x', 'Person', 's', 'Active', 'c1', 't', 't', 't'),"
       " ('n2', 'x', 'Person', 's', 'Active', 'c2', 't', 't', 't'),"
       " ('n3', 'x', 'Person', 's', 'Active', 'nobody', 't', 't', 't'),"
       " ('n4', 'x', 'Person', 's', 'Active', '', 't', 't', 't');",
       "SELECT server_note_id || '=' || ifnull(identity_id, 'NULL') FROM assistant_notes ORDER BY id",
       "n1=7|n2=NULL|n3=NULL|n4=NULL"},
      {"step 18 clears ciphertext titles in either case", 17,
       "INSERT INTO content_items (id, source_type, source_id, timestamp, title, text_content, source_metadata,"
       " hash_for_dedup) VALUES ('1', 'Document', 's', 't', 'v2:abc', 'x', '{}', 'h'),"
       " ('2', 'Document', 's', 't', 'V2:abc', 'x', '{}', 'h'), ('3', 'Document', 's', 't', 'v3:abc', 'x', '{}', 'h');",
       "SELECT ifnull(title, 'NULL') FROM content_items ORDER BY id", "NULL|NULL|v3:abc"},
      {"step 22 drops events without an account, with their attendees", 21,
       "INSERT INTO channel_calendar_events (id, server_event_id, start_at, end_at, updated_at, source_account) VALUES"
       " (1, 'e1', 's', 'e', 'u', NULL), (2, 'e2', 's', 'e', 'u', '   '), (3, 'e3', 's', 'e', 'u', 'work');"
       "INSERT INTO channel_event_attendees VALUES (1, 'a@x'), (2, 'b@x'), (3, 'c@x');",
       "SELECT server_event_id || ':' || (SELECT group_concat(email_lower) FROM channel_event_attendees WHERE event_id "
       "= id)"
       " || ':' || (SELECT count(*) FROM channel_event_attendees) FROM channel_calendar_events",
       "e3:c@x:1"},
      {"step 29 empties the trigram index and resets its cursor", 28,
       "INSERT INTO content_items (id, source_type, source_id, timestamp, text_content, source_metadata, "
       "hash_for_dedup)"
       " VALUES ('1', 'Document', 's', 't', 'quarterly forecast', '{}', 'h');"
       "INSERT INTO sync_state (key, value) VALUES ('trigram_backfill_cursor', '812');",
       "SELECT (SELECT count(*) FROM content_items_fts_trigram) || ',' ||"
       " (SELECT value FROM sync_state WHERE key = 'trigram_backfill_cursor') || ',' ||"
       " (SELECT count(*) FROM content_items_fts WHERE content_items_fts MATCH 'forecast')",
       "0,0,1"},
      {"step 33 keeps every project rule and its id", 32,
       "INSERT INTO project_rules (id, project_id, kind, pattern, created_at) VALUES (5, 1, 'app', 'Code', 'c'),"
       " (9, 2, 'domain', 'x.org', 'd');",
       "SELECT id || ':' || project_id || ':' || kind || ':' || pattern || ':' || created_at FROM project_rules ORDER "
       "BY id",
       "5:1:app:Code:c|9:2:domain:x.org:d"},
      {"step 35 counts stored fires as delivered", 34,
       "INSERT INTO watch_fires (watch_id, message_server_id, fired_at_unix) VALUES ('w', 'm', 1);",
       "SELECT delivered || ':' || judge_attempts || ':' || ifnull(pending_notice, 'NULL') FROM watch_fires",
       "1:0:NULL"},
      {"step 42 keeps only meeting commitments", 41,
       "INSERT INTO channel_commitments (server_commitment_id, description, created_at, updated_at) VALUES"
       " ('local:meeting:7', 'd', 'c', 'u'), ('srv-123', 'd', 'c', 'u');",
       "SELECT server_commitment_id FROM channel_commitments", "local:meeting:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection conn = memory_vault();
    ASSERT_TRUE(run_schema_steps(conn, c.from));
    ASSERT_EQ(must(schema_version(conn)), c.from);
    auto rows = conn.exec(c.rows);
    ASSERT_TRUE(rows) << rows.error().chain();
    ASSERT_TRUE(storage_migrate(conn));
    EXPECT_EQ(must(schema_version(conn)), 47u);
    EXPECT_EQ(column(conn, c.check), c.expected);
  }
}

TEST(Schema, ProjectRuleKindsAreCheckedOnlyBeforeVersion33) {
  Connection conn = memory_vault();
  ASSERT_TRUE(run_schema_steps(conn, 31));
  EXPECT_FALSE(conn.exec("INSERT INTO project_rules (project_id, kind, pattern) VALUES (1, 'window', 'x');"));
  ASSERT_TRUE(storage_migrate(conn));
  EXPECT_TRUE(conn.exec("INSERT INTO project_rules (project_id, kind, pattern) VALUES (1, 'window', 'x');"));
}

// A connection opened while the vector extension is not registered.
class WithoutVectorExtension {
 public:
  WithoutVectorExtension() {
    void* handle = dlopen(vector_extension_path().c_str(), RTLD_NOW | RTLD_NOLOAD);
    init_ = handle != nullptr ? reinterpret_cast<void (*)()>(dlsym(handle, "sqlite3_vec_init")) : nullptr;
    if (init_ != nullptr) sqlite3_cancel_auto_extension(init_);
  }
  ~WithoutVectorExtension() {
    if (init_ != nullptr) sqlite3_auto_extension(init_);
  }
  bool ok() const { return init_ != nullptr; }

 private:
  void (*init_)() = nullptr;
};

TEST(Schema, WithoutTheVectorModuleTheBaselineFailsAndTheProbeOnlyWarns) {
  ASSERT_TRUE(register_vector_extension());
  {
    Connection conn = [] {
      WithoutVectorExtension off;
      EXPECT_TRUE(off.ok());
      return memory_vault();
    }();
    auto st = storage_migrate(conn);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message, "baseline schema (v1) creation failed");
    EXPECT_EQ(must(schema_version(conn)), 0u);
  }
  // A vault at the current version whose vector table cannot be queried still mounts.
  vantlecor::test::TempDir tmp;
  const auto& dir = tmp.path();
  const DbKey key = test::test_key(5);
  {
    Connection conn = must(storage_open_encrypted(dir / "memory.db", key));
    ASSERT_TRUE(storage_migrate(conn));
  }
  {
    WithoutVectorExtension off;
    Connection conn = must(storage_open_encrypted(dir / "memory.db", key));
    EXPECT_TRUE(storage_migrate(conn));
    EXPECT_FALSE(conn.exec("SELECT COUNT(*) FROM content_embeddings").has_value());
  }
}

}  // namespace
}  // namespace vantlecor::storage

namespace vantlecor::storage {
namespace {

class CurrentSchema : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(storage_migrate(conn)); }
  std::string q(const std::string& sql) { return column(conn, sql); }
  void run(const std::string& sql) {
    auto st = conn.exec(sql);
    ASSERT_TRUE(st) << st.error().chain() << "\n" << sql;
  }
  Connection conn = memory_vault();
};

constexpr const char* kItem =
    "INSERT INTO content_items (id, source_type, source_id, timestamp, app_name, title, text_content, source_metadata,"
    " hash_for_dedup) VALUES ";

TEST_F(CurrentSchema, ContentIndexesFollowTheirItems) {
  run(std::string(kItem) +
      "('cap', 'ScreenCapture', 's', 't1', 'App', NULL, 'alpha capture words', '{}', 'h'),"
      " ('doc', 'Document', 's', 't1', 'App', NULL, 'bravo document words', '{}', 'h');");
  const std::string words_hits =
      "SELECT ifnull(group_concat(c.id), '') FROM content_items_fts f JOIN content_items c ON c.rowid = f.rowid "
      "WHERE content_items_fts MATCH ";
  const std::string trigram_hits =
      "SELECT ifnull(group_concat(c.id), '') FROM content_items_fts_trigram f JOIN content_items c "
      "ON c.rowid = f.rowid WHERE content_items_fts_trigram MATCH ";
  EXPECT_EQ(q(words_hits + "'words'"), "cap,doc");
  EXPECT_EQ(q(trigram_hits + "'ord'"), "doc");
  EXPECT_EQ(q(trigram_hits + "'captur'"), "");
  // A title from NULL to text is indexed in both (the capture only in the word index).
  run("UPDATE content_items SET title = 'charlie memo', timestamp = 't2' WHERE id IN ('cap', 'doc');");
  EXPECT_EQ(q(words_hits + "'title:charlie'"), "cap,doc");
  EXPECT_EQ(q(trigram_hits + "'harlie'"), "doc");
  // Metadata-only updates leave the indexes consistent.
  run("UPDATE content_items SET source_metadata = '{\"a\":1}' WHERE id = 'doc';");
  EXPECT_EQ(q("SELECT count(*) FROM content_items_fts_trigram"), "1");
  // Deleting an item removes it from both indexes and cascades to its message index row.
  run("INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at) VALUES ('doc', 'm1', "
      "'mail', 'r');");
  run("DELETE FROM content_items WHERE id = 'doc';");
  EXPECT_EQ(q(words_hits + "'bravo'"), "");
  EXPECT_EQ(q("SELECT count(*) FROM content_items_fts_trigram"), "0");
  EXPECT_EQ(q("SELECT count(*) FROM channel_messages_index"), "0");
}

TEST_F(CurrentSchema, MemoriesAreSearchableAndFollowTheirText) {
  run("INSERT INTO channel_memories (server_memory_id, content, created_at, updated_at) VALUES ('m1', 'likes "
      "espresso', 'c', 'u');");
  const std::string hits =
      "SELECT ifnull(group_concat(memory_id), '') FROM channel_memories_fts WHERE channel_memories_fts MATCH ";
  EXPECT_EQ(q(hits + "'espresso'"), "m1");
  run("UPDATE channel_memories SET content = 'prefers green tea' WHERE server_memory_id = 'm1';");
  EXPECT_EQ(q(hits + "'espresso'"), "");
  EXPECT_EQ(q(hits + "'tea'"), "m1");
  run("INSERT INTO channel_memory_embedding_links (id, channel_memory_id, chunk_text) VALUES (1, 1, 'x');");
  run("DELETE FROM channel_memories WHERE server_memory_id = 'm1';");
  EXPECT_EQ(q(hits + "'tea'"), "");
  EXPECT_EQ(q("SELECT count(*) FROM channel_memory_embedding_links"), "0");
}

TEST_F(CurrentSchema, CalendarViewShowsEachMeetingOnce) {
  run("INSERT INTO channel_calendar_events (id, server_event_id, title, start_at, end_at, updated_at, organizer_email,"
      " attendees_json, description, source_account) VALUES"
      " (1, 'a', 'Sync', '09:00', '10:00', 'u', NULL, '[1]', 'long description', 'x'),"
      " (2, 'b', 'Sync', '09:00', '10:00', 'u', 'o@x', NULL, NULL, 'x'),"
      " (3, 'c', 'Plan', '11:00', '12:00', 'u', 'o@x', '[1]', 'd', 'x'),"
      " (4, 'd', 'Plan', '11:00', '12:00', 'u', 'o@x', '[1]', 'd', 'x'),"
      " (5, 'e', NULL, '13:00', '14:00', 'u', NULL, NULL, 'dd', 'x'),"
      " (6, 'f', '', '13:00', '14:00', 'u', '', '', 'ddd', 'x');");
  EXPECT_EQ(q("SELECT id FROM calendar_events_dedup ORDER BY id"), "2|3|6");
}

TEST_F(CurrentSchema, ConstraintsAndCascades) {
  run("INSERT INTO identities (id) VALUES (1), (2);"
      "INSERT INTO channel_contacts (server_contact_id, identity_id, updated_at) VALUES ('c', 1, 'u');"
      "INSERT INTO identity_aliases (identity_id, alias_kind, alias_value) VALUES (2, 'Email', 'a@x');"
      "INSERT INTO schedules (id, name, instructions, cron_expression, start_at_unix, next_run_at_unix, "
      "created_at_unix)"
      " VALUES ('s', 'n', 'i', 'c', 0, 0, 0);"
      "INSERT INTO schedule_runs (id, schedule_id, started_at_unix, status) VALUES ('r', 's', 0, 'running');"
      "INSERT INTO tasks (id, objective, status, created_at_unix, promoted_to_schedule_id) VALUES ('t', 'o', "
      "'pending', 0, 's');"
      "INSERT INTO conversations (id, title, created_at, updated_at) VALUES ('cv', 't', 'c', 'u');"
      "INSERT INTO conversation_messages (conversation_id, role, content, created_at) VALUES ('cv', 'user', 'hi', 'c');"
      "INSERT INTO brainstorm_sessions (id, title, goal, domain, cast_json, created_at, updated_at)"
      " VALUES ('b', 't', 'g', 'd', '[]', 'c', 'u');"
      "INSERT INTO brainstorm_turns (session_id, ord, round, speaker, text, created_at) VALUES ('b', 1, 1, 'x', 'y', "
      "'c');"
      "INSERT INTO watches (id, name, condition_type, condition_params, created_at_unix) VALUES ('w', 'n', 't', 'p', "
      "0);"
      "INSERT INTO watch_fires (watch_id, message_server_id, fired_at_unix) VALUES ('w', 'm', 0);");
  struct Case {
    const char* sql;
    bool accepted;
  };
  const Case cases[] = {
      {"INSERT INTO identity_profile (id, profile_json, updated_at_utc) VALUES (2, '{}', 'u')", false},
      {"INSERT INTO identity_aliases (identity_id, alias_kind, alias_value) VALUES (1, 'Email', 'a@x')", false},
      {"DELETE FROM identities WHERE id = 1", false},  // still linked from a contact
      {"INSERT INTO activity_categories (name, color) VALUES ('coding', '#000000')", false},
      {"INSERT INTO projects (name) VALUES ('Alpha')", true},
      {"INSERT INTO projects (name) VALUES ('ALPHA')", false},
      {"INSERT INTO brainstorm_archetype_cache (id, payload_json, fetched_at) VALUES (2, '[]', 'f')", false},
      {"INSERT INTO brainstorm_turns (session_id, ord, round, speaker, text, created_at) VALUES ('b', 1, 2, 'x', 'z', "
       "'c')",
       false},
      {"INSERT INTO watch_fires (watch_id, message_server_id, fired_at_unix) VALUES ('w', 'm', 1)", false},
      {"INSERT INTO local_imap_accounts (label, host, port, username, password, created_at, updated_at)"
       " VALUES ('a', 'h', 993, 'u', 'p', 'c', 'u'), ('b', 'h', 993, 'u', 'p', 'c', 'u')",
       false},
      {"INSERT INTO content_embedding_chunks (content_item_id, chunk_index, chunk_text, embedding_rowid)"
       " VALUES ('i', 0, 'a', 1), ('i', 0, 'b', 2)",
       false},
      {"DELETE FROM conversations WHERE id = 'cv'", false},  // messages first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(conn.exec(c.sql).has_value(), c.accepted);
  }
  // Cascades and SET NULL.
  run("DELETE FROM identities WHERE id = 2; DELETE FROM schedules WHERE id = 's';"
      "DELETE FROM brainstorm_sessions WHERE id = 'b'; DELETE FROM watches WHERE id = 'w';"
      "DELETE FROM conversation_messages WHERE conversation_id = 'cv'; DELETE FROM conversations WHERE id = 'cv';");
  EXPECT_EQ(q("SELECT (SELECT count(*) FROM schedule_runs) || ',' || ifnull((SELECT promoted_to_schedule_id FROM "
              "tasks), 'NULL')"
              " || ',' || (SELECT count(*) FROM brainstorm_turns) || ',' || (SELECT count(*) FROM watch_fires)"),
            "0,NULL,0,1");
  run("INSERT INTO activity_cards (started_at, ended_at, title, created_at, updated_at) VALUES ('s', 'e', 't', 'c', "
      "'u');");
  EXPECT_EQ(q("SELECT category FROM activity_cards"), "Other");
  EXPECT_EQ(q("SELECT group_concat(name) FROM (SELECT name FROM activity_categories ORDER BY sort_order)"),
            "Coding,Comms,Email,Office,Browsing,Terminal,Media,Social,Other,Idle");
}

}  // namespace
}  // namespace vantlecor::storage
