#include "support/privacy_data.h"

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/time.h"
#include "screenshots/db.h"
#include "storage/channel_sync.h"
#include "storage/connection.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/embeddings.h"

namespace vantlecor::test {

namespace {

using namespace std::chrono_literals;

std::string utc(base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::None, base::Zone::Colon); }

base::Status seed_item(storage::Storage& storage, storage::SourceType type, const std::string& source_id,
                       base::SystemTime at, bool embedded = false) {
  storage::ContentItem item;
  item.source_type = type;
  item.source_id = source_id;
  item.timestamp = at;
  item.app_name = "Editor";
  item.title = source_id;
  item.text_content = "Seeded text of " + source_id;
  const std::string id = VTRY(storage::insert_content_item(storage, item));
  if (!embedded) return {};
  std::vector<storage::EmbeddedChunk> chunks(2);
  for (std::uint32_t i = 0; i < chunks.size(); ++i) {
    chunks[i].text = item.text_content;
    chunks[i].embedding.assign(384, 0.01f * static_cast<float>(i + 1));
    chunks[i].index = i;
  }
  VTRY(storage::store_item_embeddings(storage, id, chunks));
  return {};
}

storage::BatchMessage seed_message(std::string server_id, std::string received_at, std::string thread) {
  storage::BatchMessage m;
  m.server_id = std::move(server_id);
  m.channel_type = "email";
  m.sender_raw = "Ann Lee <ann@firm.example>";
  m.body = "Could you send the figures for " + m.server_id + "?";
  m.received_at = std::move(received_at);
  m.direction = "inbound";
  m.subject = "Figures";
  m.thread_id = std::move(thread);
  m.reply_needed = true;
  return m;
}

base::Status seed_activity(storage::Storage& storage, base::SystemTime inside, base::SystemTime outside) {
  auto writer = storage.writer.lock();
  struct Audit {
    base::SystemTime at;
    const char* app;
    const char* title;
    const char* fired;
    const char* snippet;
  };
  const Audit audits[] = {
      {outside, "firefox", "Quarterly plan", R"(["actionable_item"])", "Plan the quarter"},
      {inside - 2min, "thunderbird", "Invoice from Acme", R"(["actionable_item"])", "Invoice due Friday"},
      {inside - 1min, "gedit", "notes.txt", R"(["relationship_fact"])", "Ann works at Acme"},
      {inside, "firefox", "Team chat", R"(["actionable_item","relationship_fact"])", "Send the figures"},
  };
  for (const Audit& a : audits) {
    auto stmt = VTRY(storage::Statement::prepare(
        *writer,
        "INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, "
        "detectors_evaluated_json, detectors_fired_json, created_at) VALUES (?1, ?2, ?3, 'other', ?4, ?5, ?5, ?1)"));
    stmt.bind(1, utc(a.at)).bind(2, a.app).bind(3, a.title).bind(4, a.snippet).bind(5, a.fired);
    VTRY(stmt.step());
  }
  VTRY(writer->exec(
      fmt::format("INSERT INTO app_focus_sessions (app_name, window_title, gained_at, lost_at, active_seconds) VALUES "
                  "('firefox', 'Team chat', '{0}', '{0}', 300), ('gedit', 'notes.txt', '{1}', '{1}', 120), "
                  "('thunderbird', 'Inbox', '{2}', '{2}', 60);"
                  "INSERT INTO activity_segments (bucket_start, started_at, ended_at, created_at, updated_at) "
                  "VALUES ('{0}', '{0}', '{0}', '{0}', '{0}');",
                  utc(inside), utc(inside - 1min), utc(outside))));
  return {};
}

base::Status seed_frames(screenshots::FramesDb& frames, const std::filesystem::path& vault_dir, base::SystemTime inside,
                         base::SystemTime outside) {
  std::filesystem::create_directories(vault_dir / "frames");
  auto guard = frames.connection.lock();
  struct Frame {
    const char* id;
    base::SystemTime at;
    bool with_file;
  };
  // Ids in the form the store writes, so the deletions follow their paths.
  const Frame rows[] = {{kSeedFrameInside, inside, true},
                        {"0190a000-0000-7000-8000-000000000002", inside - 1min, false},
                        {kSeedFrameOld, outside, true}};
  for (const Frame& f : rows) {
    const std::string rel_path = fmt::format("frames/{}.jpe", f.id);
    auto stmt = VTRY(storage::Statement::prepare(*guard,
                                                 "INSERT INTO screen_frames (id, captured_at, app_name, width, "
                                                 "height, rel_path, bytes) VALUES (?1, ?2, 'firefox', 8, 8, ?3, 40)"));
    stmt.bind(1, f.id).bind(2, utc(f.at)).bind(3, rel_path);
    VTRY(stmt.step());
    if (f.with_file) std::ofstream(vault_dir / rel_path) << "sealed frame";
  }
  return {};
}

}  // namespace

base::Status seed_many_conversations(storage::Storage& storage, base::SystemTime now, int threads) {
  const base::SystemTime recent = std::chrono::floor<std::chrono::seconds>(now) - 30min;
  const base::SystemTime old = recent - 48h;
  std::vector<storage::BatchMessage> messages;
  for (int t = 0; t < 2 * threads; ++t) {
    const std::string thread = "th-many-" + std::to_string(t);
    for (int m = 0; m < 10; ++m) {
      const bool kept_half = t < threads && m < 5;
      messages.push_back(seed_message(thread + "-m" + std::to_string(m),
                                      utc((kept_half ? old : recent) + std::chrono::seconds(m)), thread));
    }
  }
  storage::ChannelSyncBatch batch;
  batch.messages = messages;
  return storage::apply_channel_sync_bundle(storage.writer, batch);
}

std::string seed_delete_since(base::SystemTime now) { return utc(now - 24h); }

base::Status seed_privacy_data(storage::Storage& storage, screenshots::FramesDb& frames,
                               const std::filesystem::path& vault_dir, base::SystemTime now) {
  using storage::SourceType;
  const base::SystemTime inside = std::chrono::floor<std::chrono::seconds>(now) - 10min;
  const base::SystemTime outside = inside - 110min;
  VTRY(seed_item(storage, SourceType::ScreenCapture, "screen:editor:1", inside, true));
  VTRY(seed_item(storage, SourceType::ScreenCapture, "screen:editor:2", inside - 1min));
  VTRY(seed_item(storage, SourceType::ScreenCapture, "screen:editor:old", outside));
  VTRY(seed_item(storage, SourceType::MeetingTranscript, "meeting-1", inside));
  VTRY(seed_item(storage, SourceType::MeetingTranscript, "meeting-old", outside));
  VTRY(seed_item(storage, SourceType::Document, "/docs/plan.md", inside));
  VTRY(seed_item(storage, SourceType::Document, "/docs/old.md", outside));

  storage::BatchMessage old_reply = seed_message("m-old", utc(outside), "th-1");
  old_reply.direction = "outbound";
  old_reply.reply_needed = false;
  const base::SystemTime late = std::chrono::floor<std::chrono::seconds>(now) - 1min;
  const std::vector<storage::BatchMessage> messages{
      old_reply, seed_message("m-ask", utc(inside), "th-1"),
      seed_message("m-late", base::format_rfc3339_at(late, std::chrono::hours(-5)), "th-2")};
  storage::ChannelSyncBatch batch;
  batch.messages = messages;
  VTRY(storage::apply_channel_sync_bundle(storage.writer, batch));

  VTRY(seed_activity(storage, inside, outside));
  return seed_frames(frames, vault_dir, inside, outside);
}

}  // namespace vantlecor::test
