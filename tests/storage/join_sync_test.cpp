#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "channel_store_support.h"
#include "storage/join_sync.h"

namespace vantlecor::storage::test {
namespace {

class JoinSyncTest : public ChannelVaultTest {
 protected:
  void SetUp() override {
    ChannelVaultTest::SetUp();
    exec(
        "INSERT INTO channel_calendar_events (server_event_id, start_at, end_at, updated_at) "
        "VALUES ('ev1', 's', 'e', 'u');");
    exec("INSERT INTO channel_event_attendees (event_id, email_lower) VALUES (1, 'old@x.org');");
  }
  std::vector<std::string> attendees() {
    return rows("SELECT email_lower FROM channel_event_attendees WHERE event_id = 1 ORDER BY rowid");
  }
};

TEST_F(JoinSyncTest, ReadsBothShapesAndClearsOnAnythingElse) {
  using V = std::vector<std::string>;
  struct Case {
    std::optional<std::string> json;
    V rows;
  };
  const Case cases[] = {
      {R"(["Ann@X.org", "no-at-sign", "BOB@x.org"])", V{"ann@x.org", "bob@x.org"}},
      {R"(["ann@x.org", "ANN@X.ORG"])", V{"ann@x.org"}},
      {R"([{"Email": "Cy@X.org"}, {"email": "dee@x.org", "Email": "other@x.org"}])", V{"cy@x.org", "dee@x.org"}},
      // Mixed arrays are read as objects only; a non-string "email" skips the object.
      {R"(["plain@x.org", 7, {"email": "eve@x.org"}, {"email": 5, "Email": "no@x.org"}, {"name": "n"}])",
       V{"eve@x.org"}},
      {R"([{"email": "ÉLODIE@X.ORG"}])", V{"élodie@x.org"}},
      {std::nullopt, V{}},
      {"", V{}},
      {"  \n ", V{}},
      {"null", V{}},
      {"[not json", V{}},
      {R"({"email": "obj@x.org"})", V{}},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM channel_event_attendees; INSERT INTO channel_event_attendees VALUES (1, 'old@x.org');");
    const std::optional<std::string_view> json = c.json ? std::optional<std::string_view>(*c.json) : std::nullopt;
    auto st = resolve_id_for_join_sync(writer(), kCalendarAttendeesJoin, "ev1", json);
    ASSERT_TRUE(st) << st.error().chain();
    EXPECT_EQ(attendees(), c.rows) << c.json.value_or("<absent>");
  }
}

TEST_F(JoinSyncTest, MissingParentFailsAndLeavesTheChildTableAlone) {
  auto st = resolve_id_for_join_sync(writer(), kCalendarAttendeesJoin, "nope", R"(["a@x.org"])");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "resolve channel_calendar_events id for join sync");
  EXPECT_EQ(attendees(), std::vector<std::string>{"old@x.org"});

  auto threads = resolve_id_for_join_sync(writer(), kThreadParticipantsJoin, "t", "[]");
  ASSERT_FALSE(threads);
  EXPECT_EQ(threads.error().message, "resolve channel_threads id for join sync");
}

TEST_F(JoinSyncTest, FailuresNameTheChildTableOverTheDatabaseError) {
  exec(
      "CREATE TEMP TRIGGER join_fail_clear BEFORE DELETE ON channel_event_attendees "
      "BEGIN SELECT RAISE(ABORT, 'clear blocked'); END;");
  auto st = resolve_id_for_join_sync(writer(), kCalendarAttendeesJoin, "ev1", "[]");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), "clear channel_event_attendees: clear blocked");
  exec("DROP TRIGGER join_fail_clear;");

  exec(
      "CREATE TEMP TRIGGER join_fail_insert BEFORE INSERT ON channel_event_attendees "
      "BEGIN SELECT RAISE(ABORT, 'insert blocked'); END;");
  st = resolve_id_for_join_sync(writer(), kCalendarAttendeesJoin, "ev1", R"(["a@x.org"])");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), "insert into channel_event_attendees: insert blocked");
}

}  // namespace
}  // namespace vantlecor::storage::test
