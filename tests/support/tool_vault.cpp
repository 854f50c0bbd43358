#include "support/tool_vault.h"

#include <sqlite3.h>

#include <chrono>
#include <random>

#include <fmt/format.h>

#include "base/time.h"
#include "embedding/chunker.h"
#include "embedding/lazy.h"
#include "storage/activity_records.h"
#include "storage/assistant_notes.h"
#include "storage/connection.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/embeddings.h"
#include "storage/identity_store.h"
#include "storage/query_rows.h"
#include "storage/schema.h"
#include "storage/vector_extension.h"
#include "support/concept_embedder.h"

namespace vantlecor::test {

namespace {

using namespace std::chrono_literals;

storage::DbKey tool_vault_key() {
  storage::DbKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x5a ^ (i * 13));
  return key;
}

std::string utc(base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::None, base::Zone::Colon); }

// One statement with its texts bound in order, on the writer.
base::Status write_row(storage::Storage& storage, std::string_view sql,
                       const std::vector<std::optional<std::string>>& values) {
  auto writer = storage.writer.lock();
  auto stmt = VTRY(storage::Statement::prepare(*writer, sql));
  for (std::size_t i = 0; i < values.size(); ++i) storage::bind_optional_text(stmt, static_cast<int>(i + 1), values[i]);
  VTRY(stmt.step());
  return {};
}

}  // namespace

base::Result<std::shared_ptr<storage::Storage>> open_tool_vault(const std::filesystem::path& file) {
  VTRY(storage::register_vector_extension());
  auto writer = VTRY(storage::storage_open_encrypted(file, tool_vault_key()));
  VTRY(storage::storage_migrate(writer));
  return std::make_shared<storage::Storage>(std::move(writer), storage::storage_open_read_pool(file, tool_vault_key()));
}

std::pair<std::int64_t, std::int64_t> vault_change_counter(storage::Storage& storage) {
  auto writer = storage.writer.lock();
  const auto version = storage::query_int64(*writer, "PRAGMA data_version");
  return {sqlite3_total_changes64(writer->raw()), version ? version->value_or(-1) : -1};
}

base::Result<std::int64_t> seed_person(storage::Storage& storage, const SeedPerson& person) {
  const storage::AliasObservation first{person.email ? "Email" : "Name", person.email.value_or(person.name), "seed",
                                        person.name};
  const std::int64_t id = VTRY(storage::resolve_identity_for_alias(storage, first)).identity_id;
  for (const std::string& alias : person.aliases)
    VTRY(storage::upsert_identity_alias(storage, id, "Name", alias, 1.0, std::string("seed")));
  VTRY(write_row(storage,
                 "UPDATE identities SET is_vip = ?1, is_hidden = ?2, last_meaningful_interaction_at = ?3 "
                 "WHERE id = ?4",
                 {person.vip ? "1" : "0", person.hidden ? "1" : "0", person.last_seen, std::to_string(id)}));
  if (person.contact_id) {
    storage::BatchContact contact;
    contact.identity_id = id;
    contact.server_contact_id = *person.contact_id;
    contact.updated_at = "2026-01-01T00:00:00Z";
    contact.display_name = person.name;
    contact.email_address = person.email;
    VTRY(seed_sync(storage, {.contacts = std::span(&contact, 1)}));
  }
  return id;
}

base::Status seed_note(storage::Storage& storage, const std::string& content, base::SystemTime at,
                       const std::optional<std::string>& contact_id, const std::string& status) {
  base::ManualClock clock(at);
  const storage::NewAssistantNote note{.content = content,
                                       .category = "fact",
                                       .source = "seed",
                                       .status = status,
                                       .confidence = 0.75f,
                                       .contact_server_id = contact_id};
  VTRY(storage::insert_assistant_note(storage, note, clock));
  return {};
}

base::Status seed_sync(storage::Storage& storage, const storage::ChannelSyncBatch& batch, const base::Clock& clock) {
  return storage::apply_channel_sync_bundle(storage.writer, batch, clock);
}

base::Status seed_brief(storage::Storage& storage, const std::string& title, const std::string& content, bool pinned,
                        bool enabled, const std::string& updated_at) {
  return write_row(storage,
                   "INSERT INTO briefs (title, content_md, pinned, enabled, created_at, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
                   {title, content, pinned ? "1" : "0", enabled ? "1" : "0", updated_at});
}

base::Status seed_activity_card(storage::Storage& storage, const SeedSpan& card) {
  return write_row(storage,
                   "INSERT INTO activity_cards (started_at, ended_at, title, summary, category, status, created_at, "
                   "updated_at) VALUES (?1, ?2, ?3, ?3 || ' (summary)', ?4, ?5, ?1, ?1)",
                   {card.started_at, card.ended_at, card.text, card.category, card.status});
}

base::Status seed_activity_segment(storage::Storage& storage, const SeedSpan& segment) {
  return write_row(storage,
                   "INSERT INTO activity_segments (bucket_start, started_at, ended_at, summary, created_at, "
                   "updated_at) VALUES (?1, ?1, ?2, ?3, ?1, ?1)",
                   {segment.started_at, segment.ended_at, segment.text});
}

storage::BatchMessage seed_message(std::string server_id, std::string received_at, std::string body,
                                   std::optional<std::int64_t> sender_identity) {
  storage::BatchMessage m;
  m.sender_identity_id = sender_identity;
  m.server_id = std::move(server_id);
  m.channel_type = "email";
  m.sender_raw = "someone@firm.example";
  m.body = std::move(body);
  m.received_at = std::move(received_at);
  m.direction = "inbound";
  m.subject = "About " + m.server_id;
  m.thread_id = "th-" + m.server_id;
  return m;
}

base::Result<std::string> seed_item(storage::Storage& storage, const SeedItem& item,
                                    embedding::TextEmbedder* embedder) {
  storage::ContentItem content;
  content.source_type = storage::source_type_parse(item.source_type).value_or(storage::SourceType::Document);
  content.source_id = item.source_id;
  content.timestamp = base::parse_rfc3339(item.timestamp).value_or(base::SystemTime{});
  content.app_name = item.app_name;
  content.title = item.title;
  content.text_content = item.text;
  const std::string id = VTRY(storage::insert_content_item(storage, content));
  VTRY(write_row(storage, "UPDATE content_items SET timestamp = ?1 WHERE id = ?2", {item.timestamp, id}));
  if (embedder == nullptr) return id;
  std::vector<storage::EmbeddedChunk> chunks;
  for (std::size_t i = 0; i < item.chunks.size(); ++i) {
    chunks.push_back({.text = item.chunks[i],
                      .embedding = VTRY(embedder->embed_text_lazy(item.chunks[i])),
                      .content_time = std::nullopt,
                      .index = static_cast<std::uint32_t>(i)});
  }
  VTRY(storage::store_item_embeddings(storage, id, chunks));
  return id;
}

base::Status seed_thread(storage::Storage& storage, const SeedThread& thread) {
  return write_row(storage,
                   "INSERT INTO channel_threads (server_thread_id, channel_type, subject, last_message_at, "
                   "participant_emails_json, waiting_on_user, resolved, updated_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '2026-01-01T00:00:00Z')",
                   {thread.server_thread_id, thread.channel_type, thread.subject, thread.last_message_at,
                    thread.participant_emails_json, thread.waiting_on_user ? "1" : "0", thread.resolved ? "1" : "0"});
}

base::Status seed_bulk_tool_vault(storage::Storage& storage, const BulkSizes& sizes, base::SystemTime now) {
  std::mt19937 rng(77);
  const auto back = [&](std::chrono::seconds range) {
    return now - std::chrono::seconds(rng() % static_cast<std::uint64_t>(range.count()));
  };
  constexpr std::chrono::seconds kMonth = std::chrono::days(30);
  constexpr const char* kWords[] = {"budget", "launch", "invoice", "roadmap", "hiring", "travel", "review", "design"};
  const auto word = [&] { return std::string(kWords[rng() % std::size(kWords)]); };

  std::vector<std::int64_t> people;
  for (int i = 0; i < sizes.people; ++i) {
    SeedPerson p{.name = fmt::format("Person {:04} {}", i, word()),
                 .email = fmt::format("person{:04}@firm{}.example", i, i % 50),
                 .aliases = {fmt::format("p{:04}", i), fmt::format("nick {:04}", i)},
                 .vip = i % 40 == 0,
                 .last_seen = utc(back(kMonth)),
                 .contact_id = fmt::format("c-{:04}", i)};
    people.push_back(VTRY(seed_person(storage, p)));
  }
  for (int i = 0; i < sizes.notes; ++i) {
    const int about = static_cast<int>(rng() % static_cast<std::uint32_t>(sizes.people));
    VTRY(seed_note(storage, fmt::format("Note {} about the {} of person {:04}", i, word(), about), back(kMonth),
                   fmt::format("c-{:04}", about)));
  }

  constexpr int kBatch = 1000;
  for (int start = 0; start < sizes.messages; start += kBatch) {
    std::vector<storage::BatchMessage> batch;
    for (int i = start; i < std::min(start + kBatch, sizes.messages); ++i) {
      const std::int64_t from = people[rng() % people.size()];
      auto m = seed_message(fmt::format("msg-{:05}", i), utc(back(kMonth)),
                            fmt::format("About the {} and the {}: {}", word(), word(), std::string(200, 'x')), from);
      m.channel_type = i % 3 == 0 ? "slack" : "email";
      batch.push_back(std::move(m));
    }
    VTRY(seed_sync(storage, {.messages = batch}));
  }
  std::vector<storage::BatchCalendarEvent> events;
  for (int i = 0; i < sizes.calendar_events; ++i) {
    const base::SystemTime start = now - kMonth + std::chrono::seconds(rng() % (60u * 86'400u));
    events.push_back({.server_event_id = fmt::format("ev-{:05}", i),
                      .start_at = utc(start),
                      .end_at = utc(start + 1h),
                      .updated_at = utc(now),
                      .title = fmt::format("{} sync {}", word(), i),
                      .attendees_json = R"(["a@firm.example","b@firm.example"])",
                      .location = "Room " + std::to_string(i % 20)});
  }
  std::vector<storage::BatchMemory> memories;
  for (int i = 0; i < sizes.memories; ++i) {
    memories.push_back({.server_memory_id = fmt::format("mem-{:05}", i),
                        .sensitivity_tier = i % 7 == 0 ? "HIGH" : "LOW",
                        .content = fmt::format("The user discussed the {} and the {} ({})", word(), word(), i),
                        .created_at = utc(back(kMonth)),
                        .updated_at = utc(now),
                        .topic_key = word()});
  }
  std::vector<storage::BatchCommitment> commitments;
  for (int i = 0; i < 500; ++i) {
    commitments.push_back({.server_commitment_id = fmt::format("cm-{:04}", i),
                           .description = "Send the " + word(),
                           .created_at = utc(now),
                           .updated_at = utc(now),
                           .due_date = i % 4 == 0 ? std::nullopt : std::optional(utc(back(kMonth)))});
  }
  VTRY(seed_sync(storage, {.calendar_events = events, .commitments = commitments, .memories = memories}));

  constexpr const char* kApps[] = {"Editor", "Browser", "Terminal", "Mail", "Chat", "Slides", "Sheets", "Music"};
  for (int i = 0; i < sizes.focus_sessions; ++i) {
    const base::SystemTime gained = back(kMonth);
    VTRY(storage::insert_focus_session(storage, {.app_name = kApps[rng() % std::size(kApps)],
                                                 .window_title = "Window " + word(),
                                                 .gained_at = utc(gained),
                                                 .lost_at = utc(gained + 5min),
                                                 .active_seconds = 60 + static_cast<std::int64_t>(rng() % 240)}));
  }
  for (int i = 0; i < 200; ++i) {
    storage::ContentItem item;
    item.source_type = i % 2 == 0 ? storage::SourceType::Document : storage::SourceType::MeetingTranscript;
    item.source_id = fmt::format("/home/user/work/file-{:03}.md", i);
    item.timestamp = back(kMonth);
    item.title = "Item " + std::to_string(i);
    item.text_content = "Text of item " + std::to_string(i);
    VTRY(storage::insert_content_item(storage, item));
  }
  return {};
}

base::Result<std::string> seed_document(storage::Storage& storage, const SeedDocument& document) {
  storage::ContentItem item;
  item.source_type = *storage::source_type_parse(document.source_type);
  item.source_id = document.path;
  item.title = document.title;
  item.text_content = document.text;
  const std::string id = VTRY(storage::insert_content_item(storage, item));
  VTRY(write_row(storage, "UPDATE content_items SET timestamp = ?1 WHERE id = ?2", {document.timestamp, id}));
  const std::vector<std::string> texts = document.chunks.empty() ? embedding::chunk_text(document.text) : document.chunks;
  std::vector<storage::EmbeddedChunk> chunks;
  for (std::size_t i = 0; i < texts.size(); ++i)
    chunks.push_back({.text = texts[i],
                      .embedding = ConceptEmbedder::embed(texts[i]),
                      .content_time = std::nullopt,
                      .index = static_cast<std::uint32_t>(i)});
  VTRY(storage::store_item_embeddings(storage, id, chunks));
  return id;
}

base::Status seed_bulk_documents(storage::Storage& storage, int count, base::SystemTime now) {
  std::mt19937 rng(78);
  constexpr const char* kWords[] = {"budget",  "invoice", "contract", "harbour", "meeting", "laptop", "engineer",
                                    "flight",  "hotel",   "insurance", "garden", "project", "review", "quarter",
                                    "release", "roadmap", "customer", "payment", "deadline", "school"};
  constexpr const char* kFiller[] = {"the", "team", "agreed", "on", "a", "plan", "for", "next", "week", "with",
                                     "notes", "about", "several", "open", "points", "and", "later", "steps"};
  for (int i = 0; i < count; ++i) {
    const std::size_t size = 5 * 1024 + rng() % (55 * 1024 + 1);
    std::string text;
    while (text.size() < size) {
      for (int w = 0; w < 12; ++w) {
        text += (rng() % 6 == 0) ? kWords[rng() % std::size(kWords)] : kFiller[rng() % std::size(kFiller)];
        text += ' ';
      }
      text += rng() % 8 == 0 ? ".\n\n" : ". ";
    }
    const auto at = now - std::chrono::seconds(rng() % (30 * 24 * 3600));
    VTRY(seed_document(storage, {.path = fmt::format("/home/user/docs/{:04}-{}.md", i, kWords[i % std::size(kWords)]),
                                 .title = fmt::format("{} notes {}", kWords[i % std::size(kWords)], i),
                                 .text = std::move(text),
                                 .timestamp = utc(at),
                                 .source_type = i % 10 == 0 ? "Brief" : "Document",
                                 .chunks = {}}));
  }
  return {};
}

}  // namespace vantlecor::test
