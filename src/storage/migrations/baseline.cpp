// The version-1 layout of the vault database, created in one batch by the first schema step:
// tables, then their indexes, then the full-text and vector tables with their triggers and the view.
#include "storage/migrations/steps.h"

namespace vantlecor::storage::migrations {

const char* baseline_schema() {
  return R"sql(-- vault schema, version 1
CREATE TABLE content_items (
    id TEXT PRIMARY KEY,
    source_type TEXT NOT NULL,
    source_id TEXT NOT NULL,
    timestamp TEXT NOT NULL,
    app_name TEXT,
    title TEXT,
    text_content TEXT NOT NULL,
    source_metadata TEXT NOT NULL,
    hash_for_dedup TEXT NOT NULL,
    last_embedded_at TEXT
);

CREATE TABLE content_embedding_chunks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content_item_id TEXT NOT NULL,
    chunk_index INTEGER NOT NULL,
    chunk_text TEXT NOT NULL,
    embedding_rowid INTEGER NOT NULL,
    model_version TEXT,
    UNIQUE (content_item_id, chunk_index)
);

CREATE TABLE sync_state (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);

CREATE TABLE screen_audit_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    timestamp TEXT NOT NULL,
    app_name TEXT NOT NULL,
    window_title TEXT NOT NULL,
    category TEXT NOT NULL,
    snippet TEXT NOT NULL,
    detectors_evaluated_json TEXT NOT NULL,
    detectors_fired_json TEXT NOT NULL,
    action_taken_json TEXT,
    created_at TEXT NOT NULL
);

CREATE TABLE app_focus_sessions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    app_name TEXT NOT NULL,
    window_title TEXT NOT NULL DEFAULT '',
    gained_at TEXT NOT NULL,
    lost_at TEXT,
    active_seconds INTEGER NOT NULL DEFAULT 0,
    domain TEXT
);

CREATE TABLE identities (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    canonical_name TEXT,
    canonical_email TEXT,
    contact_id TEXT,
    promotion_state TEXT NOT NULL DEFAULT 'observed',
    promoted_at TEXT,
    last_meaningful_interaction_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    merged_into_identity_id INTEGER,
    merged_at TEXT,
    entity_kind_override TEXT,
    is_pinned INTEGER NOT NULL DEFAULT 0,
    is_hidden INTEGER NOT NULL DEFAULT 0,
    notes TEXT,
    is_self INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE identity_aliases (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    identity_id INTEGER NOT NULL,
    alias_kind TEXT NOT NULL,
    alias_value TEXT NOT NULL,
    confidence REAL NOT NULL DEFAULT 1.0,
    source_kind TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    UNIQUE (alias_kind, alias_value)
);

CREATE TABLE merge_decisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    primary_identity_id INTEGER NOT NULL,
    merged_identity_id INTEGER NOT NULL,
    decision TEXT NOT NULL,
    decided_by TEXT NOT NULL,
    confidence REAL NOT NULL,
    device_id TEXT NOT NULL,
    decided_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    reversible_until TEXT,
    superseded_by INTEGER
);

CREATE TABLE pending_promotions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    primary_identity_id INTEGER NOT NULL,
    candidate_identity_id INTEGER NOT NULL,
    suggestion_kind TEXT NOT NULL,
    confidence REAL NOT NULL,
    evidence TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending',
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    resolved_at TEXT,
    UNIQUE (primary_identity_id, candidate_identity_id, suggestion_kind)
);

CREATE TABLE contact_sightings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    identity_id INTEGER NOT NULL,
    source_kind TEXT NOT NULL,
    source_id TEXT,
    observed_at TEXT NOT NULL,
    app_name TEXT,
    channel_id TEXT,
    summary TEXT,
    content_item_id TEXT,
    confidence REAL NOT NULL DEFAULT 1.0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);

CREATE TABLE merge_undo (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    survivor_id INTEGER NOT NULL,
    merged_id INTEGER NOT NULL,
    merged_at TEXT NOT NULL,
    snapshot_json TEXT NOT NULL,
    created_at TEXT NOT NULL,
    restored_at TEXT
);

CREATE TABLE identity_profile (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    profile_json TEXT NOT NULL,
    updated_at_utc TEXT NOT NULL
);

CREATE TABLE relationship_triples (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_triple_id TEXT UNIQUE,
    subject_identity_id INTEGER REFERENCES identities(id),
    subject_entity_hash TEXT NOT NULL,
    subject_display_name TEXT NOT NULL,
    predicate TEXT NOT NULL,
    object_identity_id INTEGER REFERENCES identities(id),
    object_entity_hash TEXT,
    object_value TEXT NOT NULL,
    valid_from TEXT NOT NULL,
    ended_at TEXT,
    ended_reason TEXT,
    superseded_by_triple_id INTEGER REFERENCES relationship_triples(id),
    source_message_id INTEGER REFERENCES channel_messages_index(id) ON DELETE SET NULL,
    extraction_confidence REAL NOT NULL,
    source_channel TEXT NOT NULL,
    sensitivity_tier TEXT NOT NULL,
    extractor TEXT NOT NULL,
    created_at TEXT NOT NULL
);

CREATE TABLE channel_contacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_contact_id TEXT NOT NULL UNIQUE,
    identity_id INTEGER REFERENCES identities(id),
    display_name TEXT,
    email_address TEXT,
    relationship_tier INTEGER,
    is_vip INTEGER NOT NULL DEFAULT 0,
    relationship_strength REAL,
    last_seen_at TEXT,
    updated_at TEXT NOT NULL,
    identifiers_json TEXT
);

CREATE TABLE channel_messages_index (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content_item_id TEXT NOT NULL REFERENCES content_items(id) ON DELETE CASCADE,
    server_id TEXT NOT NULL UNIQUE,
    channel_type TEXT NOT NULL,
    received_at TEXT NOT NULL,
    sender_identity_id INTEGER REFERENCES identities(id),
    sender_raw TEXT NOT NULL DEFAULT '',
    thread_id TEXT,
    interruption_level INTEGER NOT NULL DEFAULT 0,
    reply_needed INTEGER NOT NULL DEFAULT 0,
    waiting_on_user INTEGER NOT NULL DEFAULT 0,
    sender_email_lower TEXT,
    direction TEXT NOT NULL DEFAULT 'inbound',
    recipients_json TEXT,
    is_bulk INTEGER,
    classification_status TEXT,
    classification_attempts INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE channel_threads (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_thread_id TEXT NOT NULL UNIQUE,
    channel_type TEXT NOT NULL,
    subject TEXT,
    last_message_at TEXT,
    participant_emails_json TEXT,
    waiting_on_user INTEGER NOT NULL DEFAULT 0,
    resolved INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL,
    snoozed_until TEXT
);

CREATE TABLE channel_thread_participants (
    thread_id INTEGER NOT NULL REFERENCES channel_threads(id) ON DELETE CASCADE,
    email_lower TEXT NOT NULL,
    PRIMARY KEY (thread_id, email_lower)
);

CREATE TABLE channel_commitments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_commitment_id TEXT NOT NULL UNIQUE,
    description TEXT NOT NULL,
    due_date TEXT,
    committed_by TEXT,
    is_complete INTEGER NOT NULL DEFAULT 0,
    related_thread_id TEXT,
    related_identity_id INTEGER REFERENCES identities(id),
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    snoozed_until TEXT,
    source_item_id TEXT,
    contact_id TEXT,
    contact_display_name TEXT,
    dismissed_at TEXT
);

CREATE TABLE channel_calendar_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_event_id TEXT NOT NULL UNIQUE,
    title TEXT,
    start_at TEXT NOT NULL,
    end_at TEXT NOT NULL,
    organizer_email TEXT,
    attendees_json TEXT,
    description TEXT,
    location TEXT,
    is_recurring INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL,
    all_day INTEGER NOT NULL DEFAULT 0,
    attendees_resolved_at TEXT
);

CREATE TABLE channel_event_attendees (
    event_id INTEGER NOT NULL REFERENCES channel_calendar_events(id) ON DELETE CASCADE,
    email_lower TEXT NOT NULL,
    PRIMARY KEY (event_id, email_lower)
);

CREATE TABLE channel_memories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_memory_id TEXT NOT NULL UNIQUE,
    entity_hash TEXT,
    topic_key TEXT,
    memory_kind TEXT,
    sensitivity_tier TEXT NOT NULL DEFAULT 'LOW',
    content TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    access_count INTEGER NOT NULL DEFAULT 0,
    last_accessed_at TEXT
);

CREATE TABLE channel_memory_embedding_links (
    id INTEGER PRIMARY KEY,
    channel_memory_id INTEGER NOT NULL REFERENCES channel_memories(id) ON DELETE CASCADE,
    chunk_text TEXT NOT NULL
);

CREATE TABLE channel_insights_dedup (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    insight_key TEXT NOT NULL UNIQUE,
    first_seen_at TEXT NOT NULL
);

CREATE TABLE channel_outbox (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action_type TEXT NOT NULL,
    entity_kind TEXT NOT NULL,
    server_entity_id TEXT,
    payload_json TEXT NOT NULL DEFAULT '{}',
    status TEXT NOT NULL DEFAULT 'pending',
    attempts INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
    last_attempted_at TEXT
);

CREATE TABLE assistant_notes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_note_id TEXT NOT NULL UNIQUE,
    content TEXT NOT NULL,
    category TEXT NOT NULL,
    source TEXT NOT NULL,
    status TEXT NOT NULL,
    contact_server_id TEXT,
    confidence REAL NOT NULL DEFAULT 1.0,
    last_reinforced_at TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    access_count INTEGER NOT NULL DEFAULT 0,
    last_accessed_at TEXT
);

CREATE TABLE assistant_note_embedding_links (
    id INTEGER PRIMARY KEY,
    assistant_note_id INTEGER NOT NULL REFERENCES assistant_notes(id) ON DELETE CASCADE
);

CREATE TABLE conversations (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE TABLE conversation_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    conversation_id TEXT NOT NULL REFERENCES conversations(id),
    role TEXT NOT NULL,
    content TEXT NOT NULL,
    sources_json TEXT,
    created_at TEXT NOT NULL,
    metadata_json TEXT
);

CREATE TABLE tell_dispositions (
    detector_id TEXT NOT NULL,
    instance_key TEXT NOT NULL,
    snoozed_until TEXT,
    dismissed_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (detector_id, instance_key)
);

CREATE TABLE muted_senders (
    sender_email_lower TEXT PRIMARY KEY,
    muted_at TEXT NOT NULL
);

CREATE TABLE muted_subjects (
    keyword TEXT PRIMARY KEY,
    muted_at TEXT NOT NULL
);

CREATE TABLE schedules (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    instructions TEXT NOT NULL,
    cron_expression TEXT NOT NULL,
    start_at_unix INTEGER NOT NULL,
    end_at_unix INTEGER,
    paused INTEGER NOT NULL DEFAULT 0,
    last_run_at_unix INTEGER,
    next_run_at_unix INTEGER NOT NULL,
    created_at_unix INTEGER NOT NULL,
    delivery_channel TEXT,
    delivery_business_hours_only INTEGER NOT NULL DEFAULT 1,
    delivery_window_start TEXT,
    delivery_window_end TEXT,
    kind TEXT NOT NULL DEFAULT 'agent'
);

CREATE TABLE schedule_runs (
    id TEXT PRIMARY KEY,
    schedule_id TEXT NOT NULL,
    started_at_unix INTEGER NOT NULL,
    finished_at_unix INTEGER,
    status TEXT NOT NULL,
    result_markdown TEXT,
    error_message TEXT,
    used_backend TEXT,
    FOREIGN KEY (schedule_id) REFERENCES schedules(id) ON DELETE CASCADE
);

CREATE TABLE skills (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    instructions TEXT NOT NULL,
    created_at_unix INTEGER NOT NULL,
    last_used_at_unix INTEGER
);

CREATE TABLE tasks (
    id TEXT PRIMARY KEY,
    objective TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at_unix INTEGER NOT NULL,
    started_at_unix INTEGER,
    finished_at_unix INTEGER,
    result_markdown TEXT,
    error_message TEXT,
    used_backend TEXT,
    pending_schedule_proposal TEXT,
    promoted_to_schedule_id TEXT,
    FOREIGN KEY (promoted_to_schedule_id) REFERENCES schedules(id) ON DELETE SET NULL
);

CREATE TABLE watches (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    condition_type TEXT NOT NULL,
    condition_params TEXT NOT NULL,
    delivery_channel TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    created_at_unix INTEGER NOT NULL,
    last_fired_at_unix INTEGER
);

CREATE TABLE watch_fires (
    watch_id TEXT NOT NULL,
    message_server_id TEXT NOT NULL,
    fired_at_unix INTEGER NOT NULL,
    PRIMARY KEY (watch_id, message_server_id)
);

CREATE TABLE activity_segments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    bucket_start TEXT NOT NULL UNIQUE,
    started_at TEXT NOT NULL,
    ended_at TEXT NOT NULL,
    active_seconds INTEGER NOT NULL DEFAULT 0,
    primary_app TEXT NOT NULL DEFAULT '',
    primary_domain TEXT,
    summary TEXT NOT NULL DEFAULT '',
    detail TEXT,
    salience INTEGER NOT NULL DEFAULT 0,
    entities_json TEXT,
    source_item_ids TEXT,
    distilled INTEGER NOT NULL DEFAULT 0,
    model_used TEXT NOT NULL DEFAULT 'deterministic',
    prompt_rev INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);

CREATE INDEX idx_content_items_timestamp ON content_items(timestamp);
CREATE INDEX idx_content_items_type_source ON content_items(source_type, source_id);
CREATE INDEX idx_content_items_unembedded ON content_items(timestamp) WHERE last_embedded_at IS NULL;
CREATE INDEX idx_content_items_dedup ON content_items(hash_for_dedup, source_type, source_id);
CREATE INDEX idx_content_items_source_type ON content_items(source_type);
CREATE INDEX idx_embedding_chunks_item ON content_embedding_chunks(content_item_id);
CREATE INDEX idx_screen_audit_log_timestamp ON screen_audit_log(timestamp);
CREATE INDEX idx_screen_audit_log_app ON screen_audit_log(app_name);
CREATE INDEX idx_afs_app_gained ON app_focus_sessions(app_name, gained_at);
CREATE INDEX idx_afs_gained ON app_focus_sessions(gained_at);
CREATE INDEX idx_afs_open ON app_focus_sessions(lost_at) WHERE lost_at IS NULL;
CREATE INDEX idx_afs_app_domain_gained ON app_focus_sessions(app_name, domain, gained_at);
CREATE INDEX idx_identities_state ON identities(promotion_state);
CREATE INDEX idx_identities_contact ON identities(contact_id);
CREATE INDEX idx_identities_merged_into ON identities(merged_into_identity_id) WHERE merged_into_identity_id IS NOT NULL;
CREATE INDEX idx_aliases_identity ON identity_aliases(identity_id);
CREATE INDEX idx_merge_decisions_pair ON merge_decisions(primary_identity_id, merged_identity_id, decided_at DESC);
CREATE INDEX idx_pending_status ON pending_promotions(status, created_at DESC);
CREATE INDEX idx_pending_candidate ON pending_promotions(candidate_identity_id, created_at) WHERE status = 'pending';
CREATE INDEX idx_sightings_identity ON contact_sightings(identity_id, observed_at DESC);
CREATE INDEX idx_sightings_observed ON contact_sightings(observed_at DESC);
CREATE INDEX idx_merge_undo_merged ON merge_undo(merged_id) WHERE restored_at IS NULL;
CREATE INDEX idx_rt_subject_predicate ON relationship_triples(subject_entity_hash, predicate);
CREATE INDEX idx_rt_active_by_subject ON relationship_triples(subject_entity_hash) WHERE ended_at IS NULL;
CREATE INDEX idx_rt_object ON relationship_triples(object_entity_hash) WHERE object_entity_hash IS NOT NULL;
CREATE INDEX idx_rt_predicate_validfrom ON relationship_triples(predicate, valid_from);
CREATE INDEX idx_rt_validfrom ON relationship_triples(valid_from);
CREATE INDEX idx_rt_source_message ON relationship_triples(source_message_id) WHERE source_message_id IS NOT NULL;
CREATE INDEX idx_cc_identity_id ON channel_contacts(identity_id) WHERE identity_id IS NOT NULL;
CREATE INDEX idx_cc_email ON channel_contacts(email_address) WHERE email_address IS NOT NULL;
CREATE INDEX idx_cc_strength ON channel_contacts(relationship_strength);
CREATE INDEX idx_cmi_received_at ON channel_messages_index(received_at);
CREATE INDEX idx_cmi_sender ON channel_messages_index(sender_identity_id) WHERE sender_identity_id IS NOT NULL;
CREATE INDEX idx_cmi_thread ON channel_messages_index(thread_id) WHERE thread_id IS NOT NULL;
CREATE INDEX idx_cmi_reply_needed_recent ON channel_messages_index(received_at) WHERE reply_needed = 1;
CREATE INDEX idx_cmi_waiting_recent ON channel_messages_index(received_at) WHERE waiting_on_user = 1;
CREATE INDEX idx_cmi_sender_email ON channel_messages_index(sender_email_lower) WHERE sender_email_lower IS NOT NULL;
CREATE INDEX idx_cmi_direction ON channel_messages_index(direction);
CREATE INDEX idx_ct_last_message ON channel_threads(last_message_at);
CREATE INDEX idx_ct_waiting_recent ON channel_threads(last_message_at) WHERE waiting_on_user = 1;
CREATE INDEX idx_ctp_email ON channel_thread_participants(email_lower);
CREATE INDEX idx_cco_due_date ON channel_commitments(due_date) WHERE due_date IS NOT NULL;
CREATE INDEX idx_cco_incomplete ON channel_commitments(is_complete) WHERE is_complete = 0;
CREATE INDEX idx_cco_identity_open ON channel_commitments(related_identity_id, due_date) WHERE is_complete = 0;
CREATE INDEX idx_cce_start_at ON channel_calendar_events(start_at);
CREATE INDEX idx_cce_end_at ON channel_calendar_events(end_at);
CREATE INDEX idx_cce_organizer_lower ON channel_calendar_events(lower(organizer_email)) WHERE organizer_email IS NOT NULL;
CREATE INDEX idx_cea_email ON channel_event_attendees(email_lower);
CREATE INDEX idx_cm_entity_hash ON channel_memories(entity_hash) WHERE entity_hash IS NOT NULL;
CREATE INDEX idx_cm_topic_key ON channel_memories(topic_key) WHERE topic_key IS NOT NULL;
CREATE INDEX idx_cm_sensitivity ON channel_memories(sensitivity_tier);
CREATE INDEX idx_cm_last_accessed_at ON channel_memories(last_accessed_at) WHERE last_accessed_at IS NOT NULL;
CREATE INDEX idx_cmel_memory_id ON channel_memory_embedding_links(channel_memory_id);
CREATE INDEX idx_outbox_pending ON channel_outbox(status) WHERE status = 'pending';
CREATE INDEX idx_an_status ON assistant_notes(status);
CREATE INDEX idx_an_category ON assistant_notes(category);
CREATE INDEX idx_an_status_category ON assistant_notes(status, category);
CREATE INDEX idx_an_updated_at ON assistant_notes(updated_at);
CREATE INDEX idx_an_contact_server_id ON assistant_notes(contact_server_id) WHERE contact_server_id IS NOT NULL;
CREATE INDEX idx_an_last_accessed_at ON assistant_notes(last_accessed_at) WHERE last_accessed_at IS NOT NULL;
CREATE INDEX idx_anel_note_id ON assistant_note_embedding_links(assistant_note_id);
CREATE INDEX idx_conv_messages_conv_id ON conversation_messages(conversation_id);
CREATE INDEX idx_tell_disp_dismissed ON tell_dispositions(dismissed_at) WHERE dismissed_at IS NOT NULL;
CREATE INDEX idx_tell_disp_snoozed ON tell_dispositions(snoozed_until) WHERE snoozed_until IS NOT NULL;
CREATE INDEX idx_schedules_next_run ON schedules(next_run_at_unix) WHERE paused = 0;
CREATE INDEX idx_schedule_runs_schedule ON schedule_runs(schedule_id, started_at_unix DESC);
CREATE INDEX idx_skills_last_used ON skills(last_used_at_unix DESC) WHERE last_used_at_unix IS NOT NULL;
CREATE INDEX idx_tasks_created_at ON tasks(created_at_unix DESC);
CREATE INDEX idx_tasks_status ON tasks(status) WHERE status IN ('pending', 'running');
CREATE INDEX idx_actseg_started ON activity_segments(started_at);
CREATE INDEX idx_actseg_salience ON activity_segments(salience);
CREATE INDEX idx_actseg_distilled ON activity_segments(distilled);

CREATE VIRTUAL TABLE content_items_fts USING fts5(
    text_content, title, app_name,
    content='content_items', content_rowid='rowid',
    tokenize='porter unicode61 remove_diacritics 1'
);

CREATE TRIGGER content_items_after_insert AFTER INSERT ON content_items BEGIN
    INSERT INTO content_items_fts(rowid, text_content, title, app_name)
    VALUES (new.rowid, new.text_content, new.title, new.app_name);
END;

CREATE TRIGGER content_items_after_delete AFTER DELETE ON content_items BEGIN
    INSERT INTO content_items_fts(content_items_fts, rowid, text_content, title, app_name)
    VALUES ('delete', old.rowid, old.text_content, old.title, old.app_name);
END;

CREATE TRIGGER content_items_after_update AFTER UPDATE ON content_items
WHEN old.text_content IS NOT new.text_content OR old.title IS NOT new.title OR old.app_name IS NOT new.app_name
BEGIN
    INSERT INTO content_items_fts(content_items_fts, rowid, text_content, title, app_name)
    VALUES ('delete', old.rowid, old.text_content, old.title, old.app_name);
    INSERT INTO content_items_fts(rowid, text_content, title, app_name)
    VALUES (new.rowid, new.text_content, new.title, new.app_name);
END;

CREATE VIRTUAL TABLE content_items_fts_trigram USING fts5(
    text_content, title, app_name,
    content='content_items', content_rowid='rowid',
    tokenize='trigram'
);

CREATE TRIGGER content_items_trigram_after_insert AFTER INSERT ON content_items BEGIN
    INSERT INTO content_items_fts_trigram(rowid, text_content, title, app_name)
    VALUES (new.rowid, new.text_content, new.title, new.app_name);
END;

CREATE TRIGGER content_items_trigram_after_delete AFTER DELETE ON content_items BEGIN
    INSERT INTO content_items_fts_trigram(content_items_fts_trigram, rowid, text_content, title, app_name)
    VALUES ('delete', old.rowid, old.text_content, old.title, old.app_name);
END;

CREATE TRIGGER content_items_trigram_after_update AFTER UPDATE ON content_items
WHEN old.text_content IS NOT new.text_content OR old.title IS NOT new.title OR old.app_name IS NOT new.app_name
BEGIN
    INSERT INTO content_items_fts_trigram(content_items_fts_trigram, rowid, text_content, title, app_name)
    VALUES ('delete', old.rowid, old.text_content, old.title, old.app_name);
    INSERT INTO content_items_fts_trigram(rowid, text_content, title, app_name)
    VALUES (new.rowid, new.text_content, new.title, new.app_name);
END;

CREATE VIRTUAL TABLE content_embeddings USING vec0(embedding float[384] distance_metric=cosine);

CREATE VIRTUAL TABLE channel_memories_fts USING fts5(
    content, memory_id UNINDEXED,
    tokenize='porter unicode61 remove_diacritics 1'
);

CREATE TRIGGER channel_memories_after_insert AFTER INSERT ON channel_memories BEGIN
    INSERT INTO channel_memories_fts(content, memory_id) VALUES (new.content, new.server_memory_id);
END;

CREATE TRIGGER channel_memories_after_delete AFTER DELETE ON channel_memories BEGIN
    DELETE FROM channel_memories_fts WHERE memory_id = old.server_memory_id;
END;

CREATE TRIGGER channel_memories_after_update AFTER UPDATE OF content ON channel_memories BEGIN
    UPDATE channel_memories_fts SET content = new.content WHERE memory_id = old.server_memory_id;
END;

CREATE VIRTUAL TABLE channel_memory_embeddings USING vec0(embedding float[384]);

CREATE VIRTUAL TABLE assistant_note_embeddings USING vec0(embedding float[512]);

CREATE VIEW calendar_events_dedup AS
SELECT id, server_event_id, title, start_at, end_at, organizer_email, attendees_json, description,
       location, is_recurring, all_day, updated_at
FROM (
    SELECT id, server_event_id, title, start_at, end_at, organizer_email, attendees_json, description,
           location, is_recurring, all_day, updated_at,
           ROW_NUMBER() OVER (
               PARTITION BY COALESCE(title, ''), start_at
               ORDER BY
                   CASE WHEN organizer_email IS NOT NULL AND organizer_email <> '' THEN 0 ELSE 1 END,
                   CASE WHEN attendees_json IS NOT NULL AND attendees_json <> '' THEN 0 ELSE 1 END,
                   LENGTH(COALESCE(description, '')) DESC,
                   id ASC
           ) AS dedup_rank
    FROM channel_calendar_events
)
WHERE dedup_rank = 1;
)sql";
}

}  // namespace vantlecor::storage::migrations
