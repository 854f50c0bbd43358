#include "storage/calendar_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channel_store_support.h"
#include "storage/connector_accounts.h"

namespace vantlecor::storage::test {
namespace {

using Ids = std::vector<std::string>;

class CalendarEventsTest : public ChannelVaultTest {
 protected:
  struct Event {
    std::string id;
    std::string title_sql;  // an SQL value: 'text' or NULL
    std::string start, end;
    std::string more_columns = {};  // ", column" pairs and their values
    std::string more_values = {};
  };
  void add(const Event& e) {
    exec("INSERT INTO channel_calendar_events (server_event_id, title, start_at, end_at, updated_at" + e.more_columns +
         ") VALUES ('" + e.id + "', " + e.title_sql + ", '" + e.start + "', '" + e.end + "', '2026-01-01T00:00:00Z'" +
         e.more_values + ")");
  }
  Ids ids(std::string_view start, std::string_view end, const std::optional<std::string>& filter = std::nullopt,
          std::size_t limit = 200) {
    Ids out;
    for (const auto& e : must(query_calendar_events(*storage_, start, end, filter, limit)))
      out.push_back(e.server_event_id);
    return out;
  }
};

TEST_F(CalendarEventsTest, WindowAppliesToTheStartOnlyInclusiveAtBothEnds) {
  add({"running", "'Standup'", "2026-03-10T09:00:00+00:00", "2026-03-10T11:00:00+00:00"});
  add({"at-start", "'A'", "2026-03-10T10:00:00+00:00", "2026-03-10T10:30:00+00:00"});
  add({"inside", "'B'", "2026-03-10T12:00:00+00:00", "2026-03-10T23:00:00+00:00"});
  add({"at-end", "'C'", "2026-03-10T18:00:00+00:00", "2026-03-10T19:00:00+00:00"});
  add({"after", "'D'", "2026-03-10T18:00:01+00:00", "2026-03-10T19:00:00+00:00"});
  EXPECT_EQ(ids("2026-03-10T10:00:00+00:00", "2026-03-10T18:00:00+00:00"), (Ids{"at-start", "inside", "at-end"}));
  EXPECT_EQ(ids("2026-03-10T18:00:00+00:00", "2026-03-10T10:00:00+00:00"), Ids{});

  add({"full", "'Trip'", "2026-03-11T00:00:00+00:00", "2026-03-12T00:00:00+00:00",
       ", organizer_email, attendees_json, description, location, all_day, recurrence_uid",
       ", 'o@x.com', '[\"a@x.com\"]', 'Bring passport', 'Airport', 7, 'uid-1'"});
  auto rows = must(query_calendar_events(*storage_, "2026-03-11", "2026-03-12", std::nullopt, 5));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, "Trip");
  EXPECT_EQ(rows[0].end_at, "2026-03-12T00:00:00+00:00");
  EXPECT_EQ(rows[0].organizer_email, "o@x.com");
  EXPECT_EQ(rows[0].attendees_json, "[\"a@x.com\"]");
  EXPECT_EQ(rows[0].description, "Bring passport");
  EXPECT_EQ(rows[0].location, "Airport");
  EXPECT_TRUE(rows[0].all_day);
  EXPECT_EQ(rows[0].recurrence_uid, "uid-1");
  rows = must(query_calendar_events(*storage_, "2026-03-10T18:00:01", "2026-03-10T19", std::nullopt, 5));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].all_day);
  EXPECT_EQ(rows[0].location, std::nullopt);
}

TEST_F(CalendarEventsTest, FilterMatchesTitleOrLocationAndLimitsAreClamped) {
  add({"weekly", "'weekly review'", "2026-03-01T09:00:00Z", "2026-03-01T10:00:00Z"});
  add({"upper", "'REVIEW'", "2026-03-02T09:00:00Z", "2026-03-02T10:00:00Z"});
  add({"room", "'Sync'", "2026-03-03T09:00:00Z", "2026-03-03T10:00:00Z", ", location", ", 'Review room'"});
  add({"fifty", "'Sale at 50 off'", "2026-03-04T09:00:00Z", "2026-03-04T10:00:00Z"});
  add({"untitled", "NULL", "2026-03-05T09:00:00Z", "2026-03-05T10:00:00Z"});
  const std::string from = "2026-03-01", to = "2026-03-31";
  struct Case {
    std::optional<std::string> filter;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {std::string("Review"), {"weekly", "upper", "room"}},
      {std::string("  REVIEW \u3000"), {"weekly", "upper", "room"}},  // trimmed of Unicode spaces
      {std::string(" \t "), {"weekly", "upper", "room", "fifty", "untitled"}},
      {std::nullopt, {"weekly", "upper", "room", "fifty", "untitled"}},
      {std::string("50%"), {"fifty"}},  // the percent sign stays a wildcard
      {std::string("s_nc"), {"room"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter.value_or("<none>"));
    EXPECT_EQ(ids(from, to, c.filter), c.expected);
  }
  EXPECT_EQ(ids(from, to, std::nullopt, 0), Ids{"weekly"});
  EXPECT_EQ(ids(from, to, std::string("review"), 2), (Ids{"weekly", "upper"}));
  for (int i = 0; i < 201; ++i)
    add({"bulk" + std::to_string(i), "'Bulk'", "2026-04-01T09:00:00Z", "2026-04-01T10:00:00Z"});
  EXPECT_EQ(ids("2026-04-01", "2026-04-02", std::nullopt, 1000).size(), 1u);  // one title and start: one row
  for (int i = 0; i < 201; ++i)
    add({"many" + std::to_string(i), "'Many'", fmt::format("2026-05-01T09:{:02}:{:02}Z", i / 60, i % 60),
         "2026-05-01T12:00:00Z"});
  EXPECT_EQ(ids("2026-05-01", "2026-05-02", std::nullopt, 1000).size(), 200u);
}

TEST_F(CalendarEventsTest, DuplicatesCollapseToTheRichestRow) {
  const std::string at = "2026-03-10T09:00:00Z", end = "2026-03-10T10:00:00Z";
  struct Case {
    std::string title;
    std::vector<Event> events;
    std::string survivor;
  };
  const std::vector<Case> cases = {
      {"'Org'",
       {{"plain", "", at, end, ", attendees_json, description", ", '[1]', 'a long description'"},
        {"with-org", "", at, end, ", organizer_email", ", 'o@x.com'"},
        {"empty-org", "", at, end, ", organizer_email", ", ''"}},
       "with-org"},
      {"'Att'",
       {{"long", "", at, end, ", description", ", 'a long description'"},
        {"att", "", at, end, ", attendees_json", ", '[1]'"}},
       "att"},
      {"'Desc'",
       {{"short", "", at, end, ", description", ", 'ab'"}, {"longer", "", at, end, ", description", ", 'abc'"}},
       "longer"},
      {"'Same'", {{"first", "", at, end}, {"second", "", at, end}}, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    open_vault("dedup-" + c.survivor + ".db");
    for (Event e : c.events) {
      e.title_sql = c.title;
      add(e);
    }
    EXPECT_EQ(ids(at, at), Ids{c.survivor});
  }
  open_vault("untitled.db");
  add({"null-title", "NULL", at, end});
  add({"empty-title", "''", at, end, ", organizer_email", ", 'o@x.com'"});
  add({"other-start", "NULL", "2026-03-10T09:30:00Z", end});
  EXPECT_EQ(ids(at, "2026-03-10T23"), (Ids{"empty-title", "other-start"}));
}

TEST_F(CalendarEventsTest, AccountsComeInIdOrderAndEmptyTablesGiveEmptyLists) {
  EXPECT_TRUE(must(list_local_calendar_subscriptions(*storage_)).empty());
  EXPECT_TRUE(must(list_local_imap_accounts(*storage_)).empty());
  exec(
      "INSERT INTO local_calendar_subscriptions (id, label, ics_url, last_synced_at, created_at, updated_at) VALUES "
      "(9, 'Work', 'https://w/ics', '2026-03-01T00:00:00Z', 'c', 'u'), (2, 'Home', 'https://h/ics', NULL, 'c', 'u')");
  exec(
      "INSERT INTO local_imap_accounts (id, label, host, port, username, password, last_uid, needs_reconnect, "
      "sent_last_uid, created_at, updated_at) VALUES "
      "(5, 'Mail', 'imap.x.com', 993, 'ann', 'secret', 4294967295, 3, NULL, 'c', 'u'), "
      "(1, 'Old', 'imap.y.com', 143, 'bo', 'pw', NULL, 0, 12, 'c', 'u')");
  auto subs = must(list_local_calendar_subscriptions(*storage_));
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].id, 2);
  EXPECT_EQ(subs[0].label, "Home");
  EXPECT_EQ(subs[0].ics_url, "https://h/ics");
  EXPECT_EQ(subs[0].last_synced_at, std::nullopt);
  EXPECT_EQ(subs[1].id, 9);
  EXPECT_EQ(subs[1].last_synced_at, "2026-03-01T00:00:00Z");

  auto accounts = must(list_local_imap_accounts(*storage_));
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].id, 1);
  EXPECT_EQ(accounts[0].last_uid, std::nullopt);
  EXPECT_FALSE(accounts[0].needs_reconnect);
  EXPECT_EQ(accounts[0].sent_last_uid, 12u);
  EXPECT_EQ(accounts[1].id, 5);
  EXPECT_EQ(accounts[1].label, "Mail");
  EXPECT_EQ(accounts[1].host, "imap.x.com");
  EXPECT_EQ(accounts[1].port, 993);
  EXPECT_EQ(accounts[1].username, "ann");
  EXPECT_EQ(accounts[1].password, "secret");
  EXPECT_EQ(accounts[1].last_uid, 4294967295u);
  EXPECT_TRUE(accounts[1].needs_reconnect);
  EXPECT_EQ(accounts[1].sent_last_uid, std::nullopt);
}

TEST_F(CalendarEventsTest, FailuresCarryTheirTexts) {
  const auto events = outcome_of([](Storage& s) { return query_calendar_events(s, "a", "z", std::nullopt, 5); });
  const auto filtered = outcome_of([](Storage& s) { return query_calendar_events(s, "a", "z", std::string("x"), 5); });
  const auto subs = outcome_of([](Storage& s) { return list_local_calendar_subscriptions(s); });
  const auto imap = outcome_of([](Storage& s) { return list_local_imap_accounts(s); });
  expect_failures(
      {
          {"DROP VIEW calendar_events_dedup", events,
           "prepare query_calendar_events: no such table: calendar_events_dedup"},
          {"DROP VIEW calendar_events_dedup", filtered,
           "prepare query_calendar_events: no such table: calendar_events_dedup"},
          {"DROP VIEW calendar_events_dedup; CREATE VIEW calendar_events_dedup AS SELECT server_event_id, title, "
           "start_at, end_at, organizer_email, attendees_json, description, location, 'x' AS all_day, recurrence_uid "
           "FROM channel_calendar_events",
           events, "invalid column type at index 8"},
          {"DROP VIEW calendar_events_dedup; CREATE VIEW calendar_events_dedup AS SELECT * FROM "
           "channel_calendar_events WHERE abs(-9223372036854775807 - 1) > 0",
           events, "integer overflow"},
          {"DROP TABLE local_calendar_subscriptions", subs,
           "prepare list_local_calendar_subscriptions: no such table: local_calendar_subscriptions"},
          {"UPDATE local_calendar_subscriptions SET label = X'00' WHERE id = 2", subs,
           "invalid column type at index 1"},
          {"DROP TABLE local_imap_accounts", imap,
           "prepare list_local_imap_accounts: no such table: local_imap_accounts"},
          {"UPDATE local_imap_accounts SET port = 70000 WHERE id = 2", imap, "integer out of range at index 3"},
          {"UPDATE local_imap_accounts SET last_uid = -1 WHERE id = 2", imap, "integer out of range at index 6"},
          {"UPDATE local_imap_accounts SET port = 'abc' WHERE id = 2", imap, "invalid column type at index 3"},
      },
      [&] {
        add({"e", "'T'", "b", "c"});
        exec(
            "INSERT INTO local_calendar_subscriptions (id, label, ics_url, created_at, updated_at) VALUES "
            "(1, 'a', 'u1', 'c', 'u'), (2, 'b', 'u2', 'c', 'u')");
        exec(
            "INSERT INTO local_imap_accounts (id, label, host, port, username, password, created_at, updated_at) "
            "VALUES (1, 'a', 'h', 1, 'u', 'p', 'c', 'u'), (2, 'b', 'h2', 2, 'u', 'p', 'c', 'u')");
      });
}

}  // namespace
}  // namespace vantlecor::storage::test
