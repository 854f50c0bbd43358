#include "inbound/chat_turns.h"

#include <algorithm>
#include <cstdint>

#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "embedding/temporal_segments.h"
#include "inbound/chat_turn_extractor.h"
#include "inbound/owner_alias.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/identity_lookups.h"
#include "storage/transaction.h"
#include "watch/text_key.h"

namespace vantlecor::inbound {
namespace {

// The pieces of `text` between its bars.
std::vector<std::string_view> title_bar_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    const std::size_t bar = text.find('|', at);
    pieces.push_back(text.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at));
    if (bar == std::string_view::npos) return pieces;
    at = bar + 1;
  }
}

constexpr std::chrono::seconds kChatTurnWindow{172800};
constexpr std::chrono::seconds kChatTurnRerunAfter{90};

// True when the thread's recent text should go to a model: no state row, or another hash
// whose last run is 90 s old or more (or unreadable).
base::Result<bool> chat_extraction_should_run(storage::Storage& storage, std::string_view thread_key,
                                              std::string_view segment_hash, base::SystemTime now) {
  auto read = [&]() -> base::Result<bool> {
    auto conn = VTRY(storage::storage_read_conn(storage));
    auto stmt = VTRY(storage::Statement::prepare(*conn,
                                                 "SELECT last_segment_hash, last_extracted_at\n"
                                                 "FROM chat_extraction_state WHERE thread_key = ?1"));
    stmt.bind(1, thread_key);
    if (!VTRY(stmt.step())) return true;
    if (stmt.column_text(0) == segment_hash) return false;
    const auto last = base::parse_rfc3339(stmt.column_text(1));
    if (!last) return true;
    return now - *last >= kChatTurnRerunAfter;
  };
  auto decided = read();
  if (!decided)
    return base::fail(base::Error::wrap("chat_extraction_should_run: query failed", std::move(decided).error()));
  return *decided;
}

// The extraction mark and the turns, in one transaction on the writer: a failure stores
// neither. The number of new rows.
base::Result<std::uint64_t> store_chat_turns(storage::Storage& storage, const std::string& thread_key,
                                             const std::string& segment_hash, const ChatTurnInput& input,
                                             const std::vector<CapturedTurn>& turns, const base::Clock& clock) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return base::fail(storage::lock_poisoned_error(std::move(writer)));
  const storage::Connection& conn = *writer;
  auto tx = storage::Transaction::begin(conn);
  if (!tx) return base::fail(base::Error::wrap("upsert_captured_turns: begin tx", std::move(tx).error()));

  const std::string now = storage::content_timestamp_text(clock.now());
  auto mark = [&]() -> base::Status {
    auto stmt = VTRY(storage::Statement::prepare(
        conn,
        "INSERT INTO chat_extraction_state (thread_key, last_segment_hash, last_extracted_at)\n"
        "VALUES (?1, ?2, ?3)\n"
        "ON CONFLICT(thread_key) DO UPDATE SET\n"
        "last_segment_hash = ?2, last_extracted_at = ?3"));
    stmt.bind(1, std::string_view(thread_key)).bind(2, std::string_view(segment_hash)).bind(3, std::string_view(now));
    VTRY(stmt.step());
    return {};
  }();
  if (!mark) return base::fail(base::Error::wrap("mark_chat_extraction: upsert failed", std::move(mark).error()));

  std::uint64_t added = 0;
  if (!turns.empty()) {
    auto item = storage::content_item_id_by_source_id(conn, input.source_id);
    if (!item)
      return base::fail(
          base::Error::wrap("upsert_captured_turns: content item lookup failed", std::move(item).error()));
    const std::string item_id = item->value_or("");
    auto stmt = storage::Statement::prepare(conn,
                                            "INSERT OR IGNORE INTO captured_messages\n"
                                            "(thread_key, app_name, sender, is_from_user, content_time,\n"
                                            "text, text_hash, source_content_item_id, created_at)\n"
                                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    if (!stmt) return base::fail(base::Error::wrap("upsert_captured_turns: prepare failed", std::move(stmt).error()));
    for (const CapturedTurn& turn : turns) {
      const std::string content_time = storage::content_timestamp_text(turn.content_time);
      const std::string text_hash = watch::text_fnv_key(turn.text);
      (void)stmt->reset();  // the previous row's outcome was read by its step
      stmt->bind(1, std::string_view(thread_key))
          .bind(2, std::string_view(input.app_name))
          .bind(3, std::string_view(turn.sender))
          .bind(4, static_cast<std::int64_t>(turn.is_from_user ? 1 : 0))
          .bind(5, std::string_view(content_time))
          .bind(6, std::string_view(turn.text))
          .bind(7, std::string_view(text_hash))
          .bind(8, std::string_view(item_id))
          .bind(9, std::string_view(now));
      if (auto ran = stmt->step(); !ran)
        return base::fail(base::Error::wrap("upsert_captured_turns: insert failed", std::move(ran).error()));
      added += static_cast<std::uint64_t>(conn.changes());
    }
  }
  if (auto st = tx->commit(); !st)
    return base::fail(base::Error::wrap("upsert_captured_turns: commit failed", std::move(st).error()));
  return added;
}

}  // namespace

std::string chat_thread_key(std::string_view app_name, std::string_view window_title) {
  const auto pieces = title_bar_pieces(window_title);
  std::string_view chat = base::trim_unicode(window_title);
  if (pieces.size() > 1 && !base::trim_unicode(pieces[1]).empty()) chat = base::trim_unicode(pieces[1]);
  return base::to_lower(base::trim_unicode(app_name)) + "|" + base::to_lower(chat);
}

std::optional<std::string> chat_partner_from_title(std::string_view window_title) {
  const std::string_view trimmed = base::trim_unicode(window_title);
  if (!trimmed.starts_with("Chat |") && !trimmed.starts_with("Chat|")) return std::nullopt;
  const auto pieces = title_bar_pieces(window_title);
  if (pieces.size() < 2) return std::nullopt;
  const std::string_view partner = base::trim_unicode(pieces[1]);
  if (partner.empty() || partner.find('+') != std::string_view::npos) return std::nullopt;
  return std::string(partner);
}

base::Status extract_and_store_turns(storage::Storage& storage, const ChatTurnInput& input,
                                     const TurnModelRoutes& routes, const std::vector<std::string>& owner_names,
                                     const base::Clock& clock) {
  const std::string thread_key = chat_thread_key(input.app_name, input.window_title);
  const ObservationAnchor anchor = observation_anchor(input.captured_at);
  const base::SystemTime cutoff = input.captured_at - kChatTurnWindow;

  std::vector<std::string> kept;
  for (auto& segment : embedding::temporal_segments(input.text, {input.captured_at, anchor.utc_offset})) {
    if (!segment.start || *segment.start >= cutoff) kept.push_back(std::move(segment.text));
  }
  if (kept.empty()) return {};
  std::string joined;
  for (const std::string& text : kept) {
    if (!joined.empty()) joined += '\n';
    joined += text;
  }
  const std::string segment_hash = watch::text_fnv_key(joined);

  if (!VTRY(chat_extraction_should_run(storage, thread_key, segment_hash, clock.now()))) return {};

  std::vector<CapturedTurn> turns;
  for (const std::string& segment : kept) {
    for (CapturedTurn& turn : extract_segment_turns(segment, anchor, owner_names, routes)) {
      turns.push_back(std::move(turn));
    }
  }

  const auto partner = chat_partner_from_title(input.window_title);
  if (partner) {
    const bool none_marked =
        std::none_of(turns.begin(), turns.end(), [](const CapturedTurn& t) { return t.is_from_user; });
    const auto from_partner = [&](const CapturedTurn& t) { return compare_sender_names(t.sender, *partner); };
    if (none_marked && std::any_of(turns.begin(), turns.end(), from_partner)) {
      for (CapturedTurn& turn : turns) turn.is_from_user = !from_partner(turn);
    }
    detect_owner_alias(turns, *partner, owner_names, routes, storage, clock);
  }

  const std::uint64_t added = VTRY(store_chat_turns(storage, thread_key, segment_hash, input, turns, clock));
  if (turns.empty()) return {};
  log::info(kTurnsTarget, "chat turns stored",
            {log::text("thread", thread_key), log::display("extracted", turns.size()), log::display("new", added)});
  return {};
}

void run_chat_turn_extraction(const std::string& text, const std::string& app_name, const std::string& window_title,
                              base::SystemTime captured_at, const std::string& source_id, const ChatTurnSteps& steps) {
  const auto storage = steps.storage ? steps.storage() : nullptr;
  if (!storage) return;
  TurnModelRoutes routes;
  routes.local = steps.local_backend;
  routes.cloud_options = steps.cloud_options;
  if (const auto settings = steps.cloud_settings ? steps.cloud_settings() : std::nullopt;
      settings && settings->enabled) {
    if (auto token = steps.stored_jwt ? steps.stored_jwt() : std::nullopt) {
      routes.cloud = CloudCredentials{std::move(*token), settings->api_base_url};
    }
  }
  auto owner_names = storage::self_identity_names(*storage);
  const ChatTurnInput input{text, app_name, window_title, captured_at, source_id};
  const auto done = extract_and_store_turns(*storage, input, routes,
                                            owner_names ? *owner_names : std::vector<std::string>{}, *steps.clock);
  if (!done) log::debug(kTurnsTarget, "extract_and_store_turns failed", {log::text("error", done.error().chain())});
}

}  // namespace vantlecor::inbound
