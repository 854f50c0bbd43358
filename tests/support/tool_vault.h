// A vault for the agent's read tools: opened as a mount opens it (encrypted, migrated, with its
// pool of query-only readers), rows written through the store's own writers where it has them
// (people and aliases, synced messages, contacts, memories, commitments and calendar events,
// notes, focus sessions, content items) and by plain statements where it has none (briefs,
// activity cards and segments, the VIP, hidden and last-seen marks), and the counter that
// shows whether anything was written since. The bulk seed fills the tools' benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/channel_sync.h"

namespace vantlecor::storage {
struct Storage;
}
namespace vantlecor::embedding {
class TextEmbedder;
}

namespace vantlecor::test {

base::Result<std::shared_ptr<storage::Storage>> open_tool_vault(const std::filesystem::path& file);

// Changes whenever anything commits to the vault: the writer's own row changes and the data
// version it sees (which moves when any other connection commits).
std::pair<std::int64_t, std::int64_t> vault_change_counter(storage::Storage& storage);

struct SeedPerson {
  std::string name;
  std::optional<std::string> email;  // the person's e-mail alias and canonical address
  std::vector<std::string> aliases;  // further name aliases
  bool vip = false;
  bool hidden = false;
  std::optional<std::string> last_seen;
  std::optional<std::string> contact_id;  // a synced contact linked to the person (for notes)
};
base::Result<std::int64_t> seed_person(storage::Storage& storage, const SeedPerson& person);

// A note stamped as reinforced at `at`; "Active" unless `status` says otherwise.
base::Status seed_note(storage::Storage& storage, const std::string& content, base::SystemTime at,
                       const std::optional<std::string>& contact_id = std::nullopt,
                       const std::string& status = "Active");

// One sync bundle, as the cloud sync applies it.
base::Status seed_sync(storage::Storage& storage, const storage::ChannelSyncBatch& batch,
                       const base::Clock& clock = base::real_clock());

base::Status seed_brief(storage::Storage& storage, const std::string& title, const std::string& content, bool pinned,
                        bool enabled, const std::string& updated_at);

struct SeedSpan {
  std::string started_at;
  std::string ended_at;
  std::string text;  // a card's title and summary, a segment's summary
  std::string status = "active";
  std::string category = "Work";
};
base::Status seed_activity_card(storage::Storage& storage, const SeedSpan& card);
base::Status seed_activity_segment(storage::Storage& storage, const SeedSpan& segment);

// An inbound e-mail from `sender_identity` (when given), received at `received_at`.
storage::BatchMessage seed_message(std::string server_id, std::string received_at, std::string body,
                                   std::optional<std::int64_t> sender_identity = std::nullopt);

// A content item (a screen capture, a meeting transcript, ...) as the searches find it.
struct SeedItem {
  std::string source_type;
  std::string source_id;
  std::string timestamp;  // stored exactly as given, RFC 3339 or not
  std::optional<std::string> app_name;
  std::optional<std::string> title;
  std::string text;
  std::vector<std::string> chunks;  // the passages embedded for the vector side, in order
};
// Stores the item and each chunk with its vector from `embedder` (none stored without one);
// the item's new id.
base::Result<std::string> seed_item(storage::Storage& storage, const SeedItem& item,
                                    embedding::TextEmbedder* embedder);

// A conversation thread as the sync leaves it.
struct SeedThread {
  std::string server_thread_id;
  std::string channel_type = "email";
  std::optional<std::string> subject;
  std::optional<std::string> last_message_at;  // stored exactly as given
  std::optional<std::string> participant_emails_json;
  bool waiting_on_user = true;
  bool resolved = false;
};
base::Status seed_thread(storage::Storage& storage, const SeedThread& thread);

// A file or brief as the indexer stores one: the item (its source id the file's path) and its
// chunks, each embedded by the concept model (ConceptEmbedder); without chunks given, the text
// cut as the indexer cuts it. `timestamp` is stored exactly as written. Returns the item's id.
struct SeedDocument {
  std::string path;
  std::string title;
  std::string text;
  std::string timestamp = "2026-05-01T09:00:00+00:00";
  std::string source_type = "Document";
  std::vector<std::string> chunks;
};
base::Result<std::string> seed_document(storage::Storage& storage, const SeedDocument& document);

// `count` indexed documents of 5 to 60 KiB of prose each, deterministic, over the 30 days
// before `now`, with their chunks embedded: the document search's benchmark vault.
base::Status seed_bulk_documents(storage::Storage& storage, int count, base::SystemTime now);

struct BulkSizes {
  int messages = 50'000;
  int people = 2'000;  // each with two aliases
  int notes = 5'000;
  int calendar_events = 10'000;
  int focus_sessions = 20'000;
  int memories = 3'000;
};
// The benchmark's vault: every row kind spread over the 30 days before `now`, deterministic.
base::Status seed_bulk_tool_vault(storage::Storage& storage, const BulkSizes& sizes, base::SystemTime now);

}  // namespace vantlecor::test
