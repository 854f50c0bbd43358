// A channel vault for the tell tests, with calendar events, messages and commitments
// written straight into their tables.
#pragma once

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/time.h"
#include "channel_store_support.h"
#include "search_fixture.h"
#include "storage/query_rows.h"

namespace vantlecor::storage::test {

struct Event {
  std::string id;
  std::optional<std::string> title;
  std::string start;
  std::string end;
  int recurring = 0;
  int all_day = 0;
  std::optional<std::string> location = std::nullopt;
};

// "YYYY-MM-DDTHH:MM:00Z" of a day given as "YYYY-MM-DD".
inline std::string stamp_on(const std::string& day, int hour, int minute = 0) {
  return fmt::format("{}T{:02}:{:02}:00Z", day, hour, minute);
}
// The day `n` days after 2026-01-01, "YYYY-MM-DD".
inline std::string day_after_new_year(int n) {
  return base::format_date(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1} + std::chrono::days{n});
}

class TellsVaultTest : public ChannelVaultTest {
 protected:
  void add_event(const Event& e) {
    auto conn = writer_guard();
    auto stmt = must(Statement::prepare(
        *conn,
        "INSERT INTO channel_calendar_events (server_event_id, title, start_at, end_at, is_recurring, all_day, "
        "location, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '2026-01-01T00:00:00Z')"));
    stmt.bind(1, e.id).bind(3, e.start).bind(4, e.end).bind(5, std::int64_t{e.recurring});
    stmt.bind(6, std::int64_t{e.all_day});
    e.title ? stmt.bind(2, *e.title) : stmt.bind_null(2);
    e.location ? stmt.bind(7, *e.location) : stmt.bind_null(7);
    ASSERT_FALSE(must(stmt.step()));
  }
  // A `minutes`-long titled event starting at `start`.
  void add_meeting(const std::string& id, const std::string& title, const std::string& start, int minutes = 30,
                   int recurring = 0) {
    const auto begin = must(base::parse_rfc3339(start));
    add_event({id, title, start, base::format_rfc3339(begin + std::chrono::minutes{minutes}), recurring});
  }

  struct Message {
    std::string server_id;
    std::string thread_id;
    std::string received_at;
    std::string direction = "outbound";
    std::optional<std::string> title = "Quote for the roof";
    std::string text = std::string(60, 'x');
    std::optional<std::string> sender = std::nullopt;
  };
  // The message's content item (id "ci-<server id>") and its index row.
  void add_message(const Message& m) {
    auto conn = writer_guard();
    insert_item_row(*conn, {.id = "ci-" + m.server_id,
                            .source_type = "Email",
                            .timestamp = m.received_at,
                            .title = m.title,
                            .text = m.text});
    auto stmt = must(Statement::prepare(*conn,
                                        "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, "
                                        "received_at, thread_id, direction, sender_email_lower) "
                                        "VALUES (?1, ?2, 'email', ?3, ?4, ?5, ?6)"));
    stmt.bind(1, "ci-" + m.server_id).bind(2, m.server_id).bind(3, m.received_at).bind(4, m.thread_id);
    stmt.bind(5, m.direction);
    m.sender ? stmt.bind(6, *m.sender) : stmt.bind_null(6);
    ASSERT_FALSE(must(stmt.step()));
  }

  struct Commitment {
    std::string id;
    std::optional<std::string> due;
    std::string description = "Send the deck";
    std::optional<std::string> source_item_id = std::nullopt;
    std::optional<std::string> snoozed_until = std::nullopt;
    std::optional<std::string> dismissed_at = std::nullopt;
    int complete = 0;
  };
  void add_commitment(const Commitment& c) {
    auto conn = writer_guard();
    auto stmt = must(Statement::prepare(
        *conn,
        "INSERT INTO channel_commitments (server_commitment_id, description, due_date, source_item_id, "
        "snoozed_until, dismissed_at, is_complete, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z')"));
    stmt.bind(1, c.id).bind(2, c.description).bind(7, std::int64_t{c.complete});
    bind_optional_text(stmt, 3, c.due);
    bind_optional_text(stmt, 4, c.source_item_id);
    bind_optional_text(stmt, 5, c.snoozed_until);
    bind_optional_text(stmt, 6, c.dismissed_at);
    ASSERT_FALSE(must(stmt.step()));
  }

  // Caps the length of any bound text on the writer (the only connection here), so binding a
  // longer text fails.
  void cap_bound_text_length(int bytes) { sqlite3_limit(writer_guard()->raw(), SQLITE_LIMIT_LENGTH, bytes); }
};

}  // namespace vantlecor::storage::test
