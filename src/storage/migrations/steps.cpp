#include "storage/migrations/steps.h"

#include <array>

namespace vantlecor::storage::migrations {

namespace {

// The dedup view of calendar events, from version 20 on (adds recurrence_uid).
#define CALENDAR_DEDUP_VIEW_V20                                                                              \
  "CREATE VIEW calendar_events_dedup AS\n"                                                                   \
  "SELECT id, server_event_id, title, start_at, end_at, organizer_email, attendees_json, description,\n"     \
  "       location, is_recurring, all_day, updated_at, recurrence_uid\n"                                     \
  "FROM (\n"                                                                                                 \
  "    SELECT id, server_event_id, title, start_at, end_at, organizer_email, attendees_json, description,\n" \
  "           location, is_recurring, all_day, updated_at, recurrence_uid,\n"                                \
  "           ROW_NUMBER() OVER (\n"                                                                         \
  "               PARTITION BY COALESCE(title, ''), start_at\n"                                              \
  "               ORDER BY\n"                                                                                \
  "                   CASE WHEN organizer_email IS NOT NULL AND organizer_email <> '' THEN 0 ELSE 1 END,\n"  \
  "                   CASE WHEN attendees_json IS NOT NULL AND attendees_json <> '' THEN 0 ELSE 1 END,\n"    \
  "                   LENGTH(COALESCE(description, '')) DESC,\n"                                             \
  "                   id ASC\n"                                                                              \
  "           ) AS dedup_rank\n"                                                                             \
  "    FROM channel_calendar_events\n"                                                                       \
  ")\n"                                                                                                      \
  "WHERE dedup_rank = 1;\n"

constexpr const char* kStep29 = R"sql(
DROP TRIGGER IF EXISTS content_items_trigram_after_insert;
DROP TRIGGER IF EXISTS content_items_trigram_after_delete;
DROP TRIGGER IF EXISTS content_items_trigram_after_update;
DROP TABLE IF EXISTS content_items_fts_trigram;
CREATE VIRTUAL TABLE content_items_fts_trigram USING fts5(text_content, title, app_name, tokenize='trigram');
CREATE TRIGGER content_items_trigram_after_insert AFTER INSERT ON content_items
WHEN new.source_type IS NOT 'ScreenCapture'
BEGIN
    INSERT INTO content_items_fts_trigram(rowid, text_content, title, app_name)
    VALUES (new.rowid, new.text_content, new.title, new.app_name);
END;
CREATE TRIGGER content_items_trigram_after_delete AFTER DELETE ON content_items BEGIN
    DELETE FROM content_items_fts_trigram WHERE rowid = old.rowid;
END;
CREATE TRIGGER content_items_trigram_after_update AFTER UPDATE ON content_items
WHEN old.text_content IS NOT new.text_content OR old.title IS NOT new.title OR old.app_name IS NOT new.app_name
BEGIN
    DELETE FROM content_items_fts_trigram WHERE rowid = old.rowid;
    INSERT INTO content_items_fts_trigram(rowid, text_content, title, app_name)
    SELECT new.rowid, new.text_content, new.title, new.app_name WHERE new.source_type IS NOT 'ScreenCapture';
END;
INSERT INTO sync_state(key, value) VALUES ('trigram_backfill_cursor', '0')
    ON CONFLICT(key) DO UPDATE SET value = excluded.value;
)sql";

constexpr const char* kStep24 = R"sql(
CREATE TABLE activity_categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    color TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    is_system INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
INSERT INTO activity_categories (name, color, description, is_system, sort_order) VALUES
    ('Coding', '#8B6318', 'Writing or debugging code, code review, terminals used for development, developer docs', 0, 1),
    ('Comms', '#0078D4', 'Chat and messaging: Slack, Teams, Discord, texting apps', 0, 2),
    ('Email', '#2A6049', 'Reading, triaging, or writing email', 0, 3),
    ('Office', '#B8720A', 'Documents, spreadsheets, slides, notes, planning tools', 0, 4),
    ('Browsing', '#C49A3C', 'General web reading that is not clearly another category', 0, 5),
    ('Terminal', '#2C2318', 'Command-line work that is not part of a coding task', 0, 6),
    ('Media', '#C0392B', 'Video, streaming, music: YouTube, Netflix, Spotify', 0, 7),
    ('Social', '#9A8E7D', 'Social feeds and networks: X, Reddit, LinkedIn, Facebook, Instagram', 0, 8),
    ('Other', '#C4BDB0', 'Anything that does not fit the categories above', 1, 98),
    ('Idle', '#EDE8DC', 'Away from the computer or no meaningful activity', 1, 99);
)sql";

constexpr const char* kStep28 = R"sql(
CREATE INDEX IF NOT EXISTS idx_cmi_classification_pending ON channel_messages_index(received_at) WHERE classification_status = 'pending';
CREATE INDEX IF NOT EXISTS idx_cmi_content_item ON channel_messages_index(content_item_id);
CREATE INDEX IF NOT EXISTS idx_content_items_source_id ON content_items(source_id);
CREATE INDEX IF NOT EXISTS idx_sightings_content_item ON contact_sightings(content_item_id) WHERE content_item_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_cmi_sender_unresolved ON channel_messages_index(id) WHERE sender_identity_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_cmi_bulk_unclassified ON channel_messages_index(id) WHERE is_bulk IS NULL;
CREATE INDEX IF NOT EXISTS idx_cc_identity_unlinked ON channel_contacts(id) WHERE identity_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_rt_subject_unlinked ON relationship_triples(id) WHERE subject_identity_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_cce_attendees_unresolved ON channel_calendar_events(id) WHERE attendees_resolved_at IS NULL;
CREATE INDEX IF NOT EXISTS idx_content_items_type_ts ON content_items(source_type, timestamp);
DROP INDEX IF EXISTS idx_content_items_source_type;
CREATE INDEX IF NOT EXISTS idx_cmi_channel_type ON channel_messages_index(channel_type);
CREATE INDEX IF NOT EXISTS idx_rt_subject_identity ON relationship_triples(subject_identity_id) WHERE subject_identity_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_rt_object_identity ON relationship_triples(object_identity_id) WHERE object_identity_id IS NOT NULL;
)sql";

constexpr const char* kStep31 = R"sql(
CREATE TABLE projects (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    code TEXT NOT NULL DEFAULT '',
    color TEXT NOT NULL DEFAULT '#8B6318',
    description TEXT NOT NULL DEFAULT '',
    archived INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE project_rules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('app', 'domain', 'title', 'calendar_email', 'calendar_keyword')),
    pattern TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX idx_project_rules_project ON project_rules(project_id);
CREATE TABLE project_day_rollups (
    day TEXT NOT NULL,
    project_id INTEGER NOT NULL,
    active_seconds INTEGER NOT NULL,
    entries_json TEXT NOT NULL DEFAULT '[]',
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    PRIMARY KEY (day, project_id)
);
)sql";

constexpr const char* kStep33 = R"sql(
CREATE TABLE project_rules_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id INTEGER NOT NULL,
    kind TEXT NOT NULL,
    pattern TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
INSERT INTO project_rules_new (id, project_id, kind, pattern, created_at)
    SELECT id, project_id, kind, pattern, created_at FROM project_rules;
DROP TABLE project_rules;
ALTER TABLE project_rules_new RENAME TO project_rules;
CREATE INDEX idx_project_rules_project ON project_rules(project_id);
)sql";

constexpr const char* kStep44 = R"sql(
CREATE TABLE brainstorm_sessions (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    goal TEXT NOT NULL,
    domain TEXT NOT NULL,
    cast_json TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    summary_json TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX idx_brainstorm_sessions_updated ON brainstorm_sessions(updated_at DESC);
CREATE TABLE brainstorm_turns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL REFERENCES brainstorm_sessions(id) ON DELETE CASCADE,
    ord INTEGER NOT NULL,
    round INTEGER NOT NULL,
    speaker TEXT NOT NULL,
    is_user INTEGER NOT NULL DEFAULT 0,
    text TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX idx_brainstorm_turns_session_ord ON brainstorm_turns(session_id, ord);
CREATE TABLE brainstorm_archetype_cache (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    payload_json TEXT NOT NULL,
    fetched_at TEXT NOT NULL
);
)sql";

using K = StepKind;

constexpr std::array<Step, 47> kSteps{{
    {1, K::Baseline, "applied baseline schema v1", "baseline schema (v1) creation failed", nullptr},
    {2, K::Batch, "applied schema migration v2 (relationship_triples.source_content_item_id)",
     "migrate_v2: add relationship_triples.source_content_item_id failed",
     "ALTER TABLE relationship_triples ADD COLUMN source_content_item_id TEXT "
     "REFERENCES content_items(id) ON DELETE SET NULL;"},
    {3, K::Batch, "applied schema migration v3 (idx_embedding_chunks_rowid)",
     "migrate_v3: create idx_embedding_chunks_rowid failed",
     "CREATE INDEX IF NOT EXISTS idx_embedding_chunks_rowid ON content_embedding_chunks(embedding_rowid);"},
    {4, K::StampInApp, "applied schema migration v4 (legacy agent-schedule delivery_channel \u2192 InApp)",
     "migrate_v4: stamp legacy agent schedules with InApp",
     "UPDATE schedules SET delivery_channel = ?1 WHERE delivery_channel IS NULL AND kind IN ('agent', 'agent-once');"},
    {5, K::Batch, "applied schema migration v5 (identities.is_vip local flag)",
     "migrate_v5: add identities.is_vip failed",
     "ALTER TABLE identities ADD COLUMN is_vip INTEGER NOT NULL DEFAULT 0;"},
    {6, K::Batch, "applied schema migration v6 (assistant_notes.identity_id re-key)",
     "migrate_v6: re-key assistant_notes to identity_id failed",
     "ALTER TABLE assistant_notes ADD COLUMN identity_id INTEGER;\n"
     "UPDATE assistant_notes SET identity_id = (SELECT cc.identity_id FROM channel_contacts cc "
     "WHERE cc.server_contact_id = assistant_notes.contact_server_id) "
     "WHERE contact_server_id IS NOT NULL AND contact_server_id <> '';\n"
     "CREATE INDEX IF NOT EXISTS idx_an_identity_id ON assistant_notes(identity_id);"},
    {7, K::Batch, "applied schema migration v7 (schedule_runs.delivery_note)",
     "migrate_v7: add schedule_runs.delivery_note failed", "ALTER TABLE schedule_runs ADD COLUMN delivery_note TEXT;"},
    {8, K::Batch, "applied schema migration v8 (local thread-state engine)",
     "migrate_v8: add local thread-state columns failed",
     "ALTER TABLE channel_messages_index ADD COLUMN is_decision_request INTEGER NOT NULL DEFAULT 0;\n"
     "ALTER TABLE channel_messages_index ADD COLUMN decision_kind TEXT;\n"
     "ALTER TABLE channel_messages_index ADD COLUMN is_closure INTEGER NOT NULL DEFAULT 0;\n"
     "ALTER TABLE channel_messages_index ADD COLUMN tone TEXT;\n"
     "ALTER TABLE channel_threads ADD COLUMN waiting_on_them INTEGER NOT NULL DEFAULT 0;\n"
     "ALTER TABLE channel_threads ADD COLUMN stalled_since TEXT;\n"
     "ALTER TABLE channel_threads ADD COLUMN decision_pending INTEGER NOT NULL DEFAULT 0;\n"
     "ALTER TABLE channel_threads ADD COLUMN decision_kind TEXT;\n"
     "ALTER TABLE channel_threads ADD COLUMN escalation_level TEXT;"},
    {9, K::Batch, "applied schema migration v9 (desktop-only IMAP accounts)",
     "migrate_v9: create local_imap_accounts failed",
     "CREATE TABLE local_imap_accounts (\n"
     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "    label TEXT NOT NULL,\n"
     "    host TEXT NOT NULL,\n"
     "    port INTEGER NOT NULL,\n"
     "    username TEXT NOT NULL,\n"
     "    password TEXT NOT NULL,\n"
     "    last_uid INTEGER,\n"
     "    created_at TEXT NOT NULL,\n"
     "    updated_at TEXT NOT NULL,\n"
     "    UNIQUE (host, username)\n"
     ");"},
    {10, K::Batch, "applied schema migration v10 (local_fetch_cursors)",
     "migrate_v10: create local_fetch_cursors failed",
     "CREATE TABLE local_fetch_cursors (\n"
     "    channel_id TEXT PRIMARY KEY,\n"
     "    cursor TEXT NOT NULL,\n"
     "    updated_at TEXT NOT NULL\n"
     ");"},
    {11, K::Batch, "applied schema migration v11 (local_calendar_subscriptions)",
     "migrate_v11: create local_calendar_subscriptions failed",
     "CREATE TABLE local_calendar_subscriptions (\n"
     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "    label TEXT NOT NULL,\n"
     "    ics_url TEXT NOT NULL,\n"
     "    last_synced_at TEXT,\n"
     "    created_at TEXT NOT NULL,\n"
     "    updated_at TEXT NOT NULL,\n"
     "    UNIQUE (ics_url)\n"
     ");"},
    {12, K::Batch, "applied schema migration v12 (channel_calendar_events.source_account)",
     "migrate_v12: add channel_calendar_events.source_account failed",
     "ALTER TABLE channel_calendar_events ADD COLUMN source_account TEXT;"},
    {13, K::Batch, "applied schema migration v13 (channel_messages_index.account_label)",
     "migrate_v13: add channel_messages_index.account_label failed",
     "ALTER TABLE channel_messages_index ADD COLUMN account_label TEXT;"},
    {14, K::Batch, "applied schema migration v14 (local_imap_accounts.needs_reconnect)",
     "migrate_v14: add local_imap_accounts.needs_reconnect failed",
     "ALTER TABLE local_imap_accounts ADD COLUMN needs_reconnect INTEGER NOT NULL DEFAULT 0;"},
    {15, K::Batch, "applied schema migration v15 (content_embedding_chunks.content_time)",
     "migrate_v15: add content_embedding_chunks.content_time failed",
     "ALTER TABLE content_embedding_chunks ADD COLUMN content_time TEXT;\n"
     "CREATE INDEX IF NOT EXISTS idx_embedding_chunks_content_time ON content_embedding_chunks(content_time);"},
    {16, K::Batch, "applied schema migration v16 (captured_messages + chat_extraction_state)",
     "migrate_v16: create captured_messages / chat_extraction_state failed",
     "CREATE TABLE captured_messages (\n"
     "    id INTEGER PRIMARY KEY,\n"
     "    thread_key TEXT NOT NULL,\n"
     "    app_name TEXT,\n"
     "    sender TEXT NOT NULL,\n"
     "    is_from_user INTEGER NOT NULL DEFAULT 0,\n"
     "    content_time TEXT NOT NULL,\n"
     "    text TEXT NOT NULL,\n"
     "    text_hash TEXT NOT NULL,\n"
     "    source_content_item_id TEXT,\n"
     "    created_at TEXT NOT NULL,\n"
     "    UNIQUE (thread_key, sender, content_time, text_hash)\n"
     ");\n"
     "CREATE INDEX idx_cm_thread_time ON captured_messages(thread_key, content_time);\n"
     "CREATE INDEX idx_cm_time ON captured_messages(content_time);\n"
     "CREATE INDEX idx_cm_sender ON captured_messages(sender);\n"
     "CREATE TABLE chat_extraction_state (\n"
     "    thread_key TEXT PRIMARY KEY,\n"
     "    last_segment_hash TEXT NOT NULL,\n"
     "    last_extracted_at TEXT NOT NULL\n"
     ");"},
    {17, K::Batch, "applied schema migration v17 (meeting_templates)", "migrate_v17: create meeting_templates failed",
     "CREATE TABLE meeting_templates (\n"
     "    id INTEGER PRIMARY KEY,\n"
     "    name TEXT NOT NULL,\n"
     "    prompt_text TEXT NOT NULL,\n"
     "    created_at TEXT NOT NULL,\n"
     "    updated_at TEXT NOT NULL\n"
     ");"},
    {18, K::Batch, "applied schema migration v18 (purge ciphertext titles)",
     "migrate_v18: purge ciphertext titles failed", "UPDATE content_items SET title = NULL WHERE title LIKE 'v2:%';"},
    {19, K::Batch, "applied schema migration v19 (channel_commitments.meeting_id)",
     "migrate_v19: add channel_commitments.meeting_id failed",
     "ALTER TABLE channel_commitments ADD COLUMN meeting_id TEXT;"},
    {20, K::Batch, "applied schema migration v20 (channel_calendar_events.recurrence_uid)",
     "migrate_v20: add channel_calendar_events.recurrence_uid + rebuild dedup view failed",
     "ALTER TABLE channel_calendar_events ADD COLUMN recurrence_uid TEXT;\n"
     "DROP VIEW IF EXISTS calendar_events_dedup;\n" CALENDAR_DEDUP_VIEW_V20},
    {21, K::Batch, "applied schema migration v21 (Vault MCP tokens + audit)",
     "migrate_v21: create mcp_tokens + mcp_audit failed",
     "CREATE TABLE mcp_tokens (\n"
     "    id TEXT PRIMARY KEY,\n"
     "    name TEXT NOT NULL,\n"
     "    token_hash TEXT NOT NULL UNIQUE,\n"
     "    perm_email INTEGER NOT NULL DEFAULT 1,\n"
     "    perm_meetings INTEGER NOT NULL DEFAULT 1,\n"
     "    perm_files INTEGER NOT NULL DEFAULT 1,\n"
     "    perm_messages INTEGER NOT NULL DEFAULT 1,\n"
     "    perm_screen INTEGER NOT NULL DEFAULT 0,\n"
     "    created_at TEXT NOT NULL,\n"
     "    last_used_at TEXT\n"
     ");\n"
     "CREATE TABLE mcp_audit (\n"
     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "    timestamp TEXT NOT NULL,\n"
     "    token_name TEXT NOT NULL,\n"
     "    tool TEXT NOT NULL,\n"
     "    params_json TEXT NOT NULL,\n"
     "    result_count INTEGER NOT NULL,\n"
     "    duration_ms INTEGER NOT NULL\n"
     ");\n"
     "CREATE INDEX idx_mcp_audit_ts ON mcp_audit(timestamp DESC);"},
    {22, K::Batch, "applied schema migration v22 (purge untagged calendar orphans)",
     "migrate_v22: purge orphaned server-synced calendar events failed",
     "DELETE FROM channel_event_attendees WHERE event_id IN (SELECT id FROM channel_calendar_events "
     "WHERE source_account IS NULL OR TRIM(source_account) = '');\n"
     "DELETE FROM channel_calendar_events WHERE source_account IS NULL OR TRIM(source_account) = '';"},
    {23, K::Batch, "applied schema migration v23 (activity_cards)", "migrate_v23: create activity_cards failed",
     "CREATE TABLE activity_cards (\n"
     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "    started_at TEXT NOT NULL,\n"
     "    ended_at TEXT NOT NULL,\n"
     "    active_seconds INTEGER NOT NULL DEFAULT 0,\n"
     "    title TEXT NOT NULL,\n"
     "    summary TEXT NOT NULL DEFAULT '',\n"
     "    detail TEXT,\n"
     "    category TEXT NOT NULL DEFAULT 'Other',\n"
     "    primary_app TEXT NOT NULL DEFAULT '',\n"
     "    primary_domain TEXT,\n"
     "    distractions_json TEXT,\n"
     "    entities_json TEXT,\n"
     "    salience INTEGER NOT NULL DEFAULT 0,\n"
     "    source_segment_ids TEXT,\n"
     "    distilled INTEGER NOT NULL DEFAULT 0,\n"
     "    model_used TEXT NOT NULL DEFAULT '',\n"
     "    prompt_rev INTEGER NOT NULL DEFAULT 0,\n"
     "    status TEXT NOT NULL DEFAULT 'active',\n"
     "    superseded_at TEXT,\n"
     "    created_at TEXT NOT NULL,\n"
     "    updated_at TEXT NOT NULL\n"
     ");\n"
     "CREATE INDEX idx_activity_cards_active_started ON activity_cards(started_at) WHERE status = 'active';\n"
     "CREATE INDEX idx_activity_cards_superseded ON activity_cards(superseded_at) WHERE status = 'superseded';"},
    {24, K::Batch, "applied schema migration v24 (activity_categories)",
     "migrate_v24: create/seed activity_categories failed", kStep24},
    {25, K::Batch, "applied schema migration v25 (daily_recaps)", "migrate_v25: create daily_recaps failed",
     "CREATE TABLE daily_recaps (\n"
     "    day TEXT PRIMARY KEY,\n"
     "    done_json TEXT NOT NULL,\n"
     "    next TEXT,\n"
     "    model_used TEXT NOT NULL DEFAULT '',\n"
     "    prompt_rev INTEGER NOT NULL DEFAULT 0,\n"
     "    created_at TEXT NOT NULL,\n"
     "    updated_at TEXT NOT NULL\n"
     ");"},
    {26, K::Batch, "applied schema migration v26 (schedules/watches delivery_fallback)",
     "migrate_v26: add delivery_fallback columns failed",
     "ALTER TABLE schedules ADD COLUMN delivery_fallback TEXT;\n"
     "ALTER TABLE watches ADD COLUMN delivery_fallback TEXT;"},
    {27, K::RecordOnly, "applied schema migration v27 (screen_frames moved to frames.db; no-op here)", nullptr,
     nullptr},
    {28, K::Batch, "applied schema migration v28 (perf-audit indexes)", "migrate_v28: create perf-audit indexes failed",
     kStep28},
    {29, K::Batch, "applied schema migration v29 (trigram FTS scoped to non-capture rows)",
     "migrate_v29: rebuild scoped trigram index failed", kStep29},
    {30, K::Batch, "applied schema migration v30 (binary-quantized embedding shadow)",
     "migrate_v30: create bit-vector shadow table failed",
     "CREATE VIRTUAL TABLE content_embeddings_bits USING vec0(embedding bit[384]);\n"
     "INSERT INTO sync_state(key, value) VALUES ('bitvec_backfill_cursor', '0')\n"
     "    ON CONFLICT(key) DO UPDATE SET value = excluded.value;"},
    {31, K::Batch, "applied schema migration v31 (projects / time attribution)",
     "migrate_v31: create project time tables failed", kStep31},
    {32, K::Batch, "applied schema migration v32 (briefs)", "migrate_v32: create briefs table failed",
     "CREATE TABLE briefs (\n"
     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "    title TEXT NOT NULL,\n"
     "    content_md TEXT NOT NULL,\n"
     "    pinned INTEGER NOT NULL DEFAULT 0,\n"
     "    enabled INTEGER NOT NULL DEFAULT 1,\n"
     "    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),\n"
     "    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))\n"
     ");"},
    {33, K::Batch, "applied schema migration v33 (project_rules kind unlock)",
     "migrate_v33: rebuild project_rules without kind CHECK failed", kStep33},
    {34, K::Batch, "applied schema migration v34 (assistant-note embeddings)",
     "migrate_v34: add assistant_notes embedding columns failed",
     "ALTER TABLE assistant_notes ADD COLUMN embedding BLOB;\n"
     "ALTER TABLE assistant_notes ADD COLUMN embedding_version TEXT;"},
    {35, K::Batch, "applied schema migration v35 (watch-push delivery state)",
     "migrate_v35: add watch_fires delivery-state columns failed",
     "ALTER TABLE watch_fires ADD COLUMN delivered INTEGER NOT NULL DEFAULT 1;\n"
     "ALTER TABLE watch_fires ADD COLUMN pending_notice TEXT;\n"
     "CREATE INDEX IF NOT EXISTS idx_watch_fires_pending ON watch_fires(delivered) WHERE delivered = 0;"},
    {36, K::Batch, "applied schema migration v36 (watch refire-on-change)",
     "migrate_v36: add watches.refire_on_change failed",
     "ALTER TABLE watches ADD COLUMN refire_on_change INTEGER NOT NULL DEFAULT 0;"},
    {37, K::Batch, "applied schema migration v37 (float embedding side-table)",
     "migrate_v37: create float side-table failed",
     "CREATE TABLE content_embeddings_float (\n"
     "    rowid INTEGER PRIMARY KEY,\n"
     "    embedding BLOB NOT NULL\n"
     ");\n"
     "INSERT INTO sync_state(key, value) VALUES ('floatside_backfill_cursor', '0')\n"
     "    ON CONFLICT(key) DO UPDATE SET value = excluded.value;"},
    {38, K::Batch, "applied schema migration v38 (per-watch quiet hours)",
     "migrate_v38: add watches.business_hours_only failed",
     "ALTER TABLE watches ADD COLUMN business_hours_only INTEGER NOT NULL DEFAULT 0;"},
    {39, K::Batch, "applied schema migration v39 (per-watch urgency escalation)",
     "migrate_v39: add watches.urgency_escalation failed",
     "ALTER TABLE watches ADD COLUMN urgency_escalation INTEGER NOT NULL DEFAULT 0;"},
    {40, K::Batch, "applied schema migration v40 (dictation history)", "migrate_v40: create dictation_history failed",
     "CREATE TABLE dictation_history (\n"
     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "    created_at TEXT NOT NULL,\n"
     "    kind TEXT NOT NULL,\n"
     "    delivery TEXT NOT NULL,\n"
     "    text TEXT NOT NULL,\n"
     "    raw_transcript TEXT NOT NULL,\n"
     "    app_name TEXT NOT NULL DEFAULT '',\n"
     "    duration_ms INTEGER NOT NULL DEFAULT 0,\n"
     "    word_count INTEGER NOT NULL DEFAULT 0\n"
     ");\n"
     "CREATE INDEX idx_dictation_history_created ON dictation_history(created_at DESC, id DESC);"},
    {41, K::Batch, "applied schema migration v41 (watch-judge retry state)",
     "migrate_v41: add watch_fires.judge_attempts failed",
     "ALTER TABLE watch_fires ADD COLUMN judge_attempts INTEGER NOT NULL DEFAULT 0;\n"
     "CREATE INDEX IF NOT EXISTS idx_watch_fires_retryable ON watch_fires(judge_attempts) WHERE judge_attempts > 0;"},
    {42, K::CountedDelete, "applied schema migration v42 (commitments: meeting-sourced only)",
     "migrate_v42: purge non-meeting commitments failed",
     "DELETE FROM channel_commitments WHERE server_commitment_id NOT LIKE 'local:meeting:%';"},
    {43, K::Batch, "applied schema migration v43 (IMAP Sent-folder cursor)",
     "migrate_v43: add local_imap_accounts.sent_last_uid failed",
     "ALTER TABLE local_imap_accounts ADD COLUMN sent_last_uid INTEGER;"},
    {44, K::Batch, "applied schema migration v44 (Brainstorm sessions + cast cache)",
     "migrate_v44: create brainstorm tables failed", kStep44},
    {45, K::Batch, "applied schema migration v45 (Brainstorm session sensitivity)",
     "migrate_v45: add brainstorm_sessions.sensitivity failed",
     "ALTER TABLE brainstorm_sessions ADD COLUMN sensitivity TEXT NOT NULL DEFAULT 'normal';"},
    {46, K::Batch, "applied schema migration v46 (writing style rules)", "migrate_v46: create style_rules table failed",
     "CREATE TABLE style_rules (\n"
     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "    never_text TEXT NOT NULL,\n"
     "    instead_text TEXT NOT NULL DEFAULT '',\n"
     "    enabled INTEGER NOT NULL DEFAULT 1,\n"
     "    position INTEGER NOT NULL DEFAULT 0,\n"
     "    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),\n"
     "    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))\n"
     ");\n"
     "CREATE INDEX idx_style_rules_order ON style_rules(position, id);"},
    {47, K::Batch, "applied schema migration v47 (calendar title-key index)",
     "migrate_v47: create calendar title-key index failed",
     "CREATE INDEX IF NOT EXISTS idx_cce_title_key ON channel_calendar_events(lower(trim(title)));"},
}};

}  // namespace

std::span<const Step> schema_steps() { return kSteps; }

}  // namespace vantlecor::storage::migrations
