#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "channel_store_support.h"
#include "storage/thread_state.h"
#include "storage/write_steps.h"

namespace vantlecor::storage::test {
namespace {

using std::chrono::days;
using std::chrono::hours;

struct ThreadMsg {
  std::string direction;
  std::string received_at;
  bool reply_needed = false;
  bool decision = false;
  std::optional<std::string> decision_kind = std::nullopt;
  bool closure = false;
  std::optional<std::string> tone = std::nullopt;
  std::optional<std::string> sender = std::nullopt;
  std::optional<std::string> title = std::nullopt;
  std::string channel_type = "email";
};

class ThreadStateTest : public ChannelVaultTest {
 protected:
  void put(const std::string& thread, const std::vector<ThreadMsg>& messages) {
    auto guard = writer_guard();
    for (const ThreadMsg& m : messages) {
      const std::string id = thread + "-" + std::to_string(++serial_);
      auto item = must(Statement::prepare(*guard,
                                          "INSERT INTO content_items (id, source_type, source_id, timestamp, title, "
                                          "text_content, source_metadata, hash_for_dedup) "
                                          "VALUES (?1, 'ChannelEmail', ?1, ?2, ?3, 'b', '{}', 'h')"));
      item.bind(1, id).bind(2, m.received_at);
      bind_optional(item, 3, m.title);
      must(item.step());
      auto msg = must(Statement::prepare(
          *guard,
          "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, thread_id, "
          "reply_needed, is_decision_request, decision_kind, is_closure, tone, sender_email_lower, direction) "
          "VALUES (?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
      msg.bind(1, id).bind(2, m.channel_type).bind(3, m.received_at).bind(4, thread);
      msg.bind(5, std::int64_t{m.reply_needed}).bind(6, std::int64_t{m.decision});
      bind_optional(msg, 7, m.decision_kind);
      msg.bind(8, std::int64_t{m.closure});
      bind_optional(msg, 9, m.tone);
      bind_optional(msg, 10, m.sender);
      msg.bind(11, m.direction);
      must(msg.step());
    }
  }

  std::string derived(const std::string& thread) {
    return row(
        "SELECT waiting_on_user, waiting_on_them, resolved, decision_pending, decision_kind, escalation_level, "
        "stalled_since FROM channel_threads WHERE server_thread_id = '" +
        thread + "'");
  }

  int serial_ = 0;
};

std::string ago_text(std::chrono::seconds d) {
  return base::format_rfc3339(ChannelVaultTest::kNow - d, base::Fraction::None, base::Zone::Colon);
}

TEST_F(ThreadStateTest, DerivesEveryColumnFromTheMessageSequence) {
  using S = std::chrono::seconds;
  const S day = days(1), hour = hours(1);
  struct Case {
    std::string name;
    std::vector<ThreadMsg> messages;
    std::string expected;  // wou|wot|resolved|decision_pending|decision_kind|escalation|stalled_since
  };
  const std::string old3 = ago_text(3 * day);
  const std::string same_utc = "2026-03-09T12:00:00Z", same_plus1 = "2026-03-09T13:00:00+01:00";
  // A closing message clears what is pending; the kind of an earlier decision request stays.
  const std::vector<Case> cases = {
      {"fresh inbound reply", {{"inbound", ago_text(day), true}}, "1|0|0|0|NULL|NULL|NULL"},
      {"stale inbound reply", {{"inbound", old3, true}}, "1|0|0|0|NULL|NULL|" + old3},
      {"user replied last",
       {{"inbound", ago_text(2 * day), true}, {"outbound", ago_text(day)}},
       "0|1|0|0|NULL|NULL|NULL"},
      {"reply at the outbound instant",
       {{"outbound", same_utc}, {"inbound", same_plus1, true}},
       "0|0|0|0|NULL|NULL|NULL"},
      {"closure last",
       {{"inbound", ago_text(20 * day), true, true, "approve", false, "escalating"},
        {"inbound", ago_text(19 * day), false, false, std::nullopt, true}},
       "0|0|1|0|approve|NULL|NULL"},
      {"upper-case outbound",
       {{"inbound", ago_text(2 * day), true}, {"OUTBOUND", ago_text(day)}},
       "0|1|0|0|NULL|NULL|NULL"},
      {"open decision",
       {{"outbound", ago_text(2 * day)}, {"Inbound", ago_text(day), false, true, "approve"}},
       "0|0|0|1|approve|NULL|NULL"},
      {"decision before the reply",
       {{"inbound", ago_text(2 * day), false, true, "approve"}, {"outbound", ago_text(day)}},
       "0|1|0|0|NULL|NULL|NULL"},
      {"decision without kind", {{"inbound", ago_text(day), false, true}}, "0|0|0|1|NULL|NULL|NULL"},
      {"frustrated then escalating",
       {{"outbound", ago_text(3 * hour)},
        {"inbound", ago_text(2 * hour), false, false, std::nullopt, false, "frustrated"},
        {"inbound", ago_text(hour), false, false, std::nullopt, false, "escalating"}},
       "0|0|0|0|NULL|explicit|NULL"},
      {"escalating before the reply",
       {{"inbound", ago_text(3 * hour), false, false, std::nullopt, false, "escalating"},
        {"outbound", ago_text(2 * hour)},
        {"inbound", ago_text(hour), false, false, std::nullopt, false, "frustrated"}},
       "0|0|0|0|NULL|tone|NULL"},
      {"capitalised tone",
       {{"inbound", ago_text(hour), false, false, std::nullopt, false, "Frustrated"}},
       "0|0|0|0|NULL|NULL|NULL"},
      {"other direction", {{"draft", ago_text(hour), true}}, "0|1|0|0|NULL|NULL|NULL"},
      {"unparseable last time",
       {{"outbound", ago_text(3 * day)}, {"inbound", "yesterday", true}},
       "0|0|0|0|NULL|NULL|NULL"},
  };
  for (const Case& c : cases) {
    const std::string thread = "t" + std::to_string(&c - cases.data());
    put(thread, c.messages);
    auto st = recompute_thread_state(writer(), thread, clock_);
    ASSERT_TRUE(st) << c.name << ": " << st.error().chain();
    EXPECT_EQ(derived(thread), c.expected) << c.name;
  }
}

TEST_F(ThreadStateTest, StallThresholdFollowsTheCadence) {
  // Four messages `gap` apart, the last `quiet` before now: stalled when quiet exceeds twice
  // the mean gap, held between two and fourteen days.
  using std::chrono::minutes;
  struct Case {
    std::chrono::seconds gap, quiet;
    bool stalled;
  };
  const Case cases[] = {
      {hours(1), days(2), false},  {hours(1), days(2) + minutes(1), true},
      {days(5), days(10), false},  {days(5), days(10) + minutes(1), true},
      {days(10), days(14), false}, {days(10), days(14) + minutes(1), true},
  };
  for (const Case& c : cases) {
    const std::string thread = "cadence" + std::to_string(&c - cases);
    std::vector<ThreadMsg> messages;
    for (int i = 3; i >= 0; --i) messages.push_back({"outbound", ago_text(c.quiet + i * c.gap)});
    put(thread, messages);
    ASSERT_TRUE(recompute_thread_state(writer(), thread, clock_));
    const std::string stalled =
        row("SELECT stalled_since FROM channel_threads WHERE server_thread_id = '" + thread + "'");
    EXPECT_EQ(stalled, c.stalled ? ago_text(c.quiet) : "NULL") << c.gap.count() << " " << c.quiet.count();
  }
}

TEST_F(ThreadStateTest, SubjectChannelParticipantsAndStamp) {
  put("p",
      {{"inbound", "2026-03-01T10:00:00Z", false, false, std::nullopt, false, std::nullopt, "Ann@X.org", "First", ""},
       {"outbound", "2026-03-02T10:00:00Z", false, false, std::nullopt, false, std::nullopt, "me@x.org", "Second",
        "slack"},
       {"inbound", "2026-03-03T10:00:00Z", false, false, std::nullopt, false, std::nullopt, "ann@x.org", std::nullopt,
        "email"},
       {"inbound", "2026-03-04T10:00:00Z", false, false, std::nullopt, false, std::nullopt, "", std::nullopt,
        "email"}});
  clock_.set(kNow + std::chrono::milliseconds(120));
  ASSERT_TRUE(recompute_thread_state(writer(), "p", clock_));
  EXPECT_EQ(row("SELECT channel_type, subject, last_message_at, participant_emails_json, updated_at "
                "FROM channel_threads WHERE server_thread_id = 'p'"),
            "slack|Second|2026-03-04T10:00:00Z|[\"ann@x.org\",\"me@x.org\"]|2026-03-10T12:00:00.120+00:00");
  EXPECT_EQ(rows("SELECT email_lower FROM channel_thread_participants ORDER BY email_lower"),
            (std::vector<std::string>{"ann@x.org", "me@x.org"}));

  // An empty title is a title; a thread without any channel type gets an empty one.
  put("q",
      {{"inbound", "2026-03-01T10:00:00Z", false, false, std::nullopt, false, std::nullopt, std::nullopt, "", ""}});
  ASSERT_TRUE(recompute_thread_state(writer(), "q", clock_));
  EXPECT_EQ(row("SELECT channel_type, subject, participant_emails_json FROM channel_threads "
                "WHERE server_thread_id = 'q'"),
            "||[]");
}

TEST_F(ThreadStateTest, AThreadWithoutMessagesWritesNothing) {
  exec(
      "INSERT INTO channel_threads (server_thread_id, channel_type, updated_at, waiting_on_user) "
      "VALUES ('gone', 'email', 'before', 1);");
  ASSERT_TRUE(recompute_thread_state(writer(), "gone", clock_));
  ASSERT_TRUE(recompute_thread_state(writer(), "never", clock_));
  EXPECT_EQ(rows("SELECT server_thread_id, updated_at, waiting_on_user FROM channel_threads"),
            std::vector<std::string>{"gone|before|1"});
}

TEST_F(ThreadStateTest, FailuresCarryTheirStepOverTheDatabaseError) {
  put("f", {{"inbound", ago_text(hours(1)), true, false, std::nullopt, false, std::nullopt, "a@x.org"}});
  exec(
      "CREATE TEMP TRIGGER thread_fail_upsert BEFORE INSERT ON channel_threads "
      "BEGIN SELECT RAISE(ABORT, 'thread blocked'); END;");
  auto st = recompute_thread_state(writer(), "f", clock_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), "upsert channel_thread (recompute): thread blocked");
  exec("DROP TRIGGER thread_fail_upsert;");

  exec(
      "CREATE TEMP TRIGGER thread_fail_participants BEFORE INSERT ON channel_thread_participants "
      "BEGIN SELECT RAISE(ABORT, 'participants blocked'); END;");
  st = recompute_thread_state(writer(), "f", clock_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().chain(), "insert into channel_thread_participants: participants blocked");
}

}  // namespace
}  // namespace vantlecor::storage::test
