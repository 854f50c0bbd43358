// The reminder commands through the real command table, over one temporary vault, the manual
// clock in Berlin and a headless shell that records "schedule:event": the stored row of both
// kinds, the sentences read whole, the pending list with its exclusions and "soon", and the
// failures.
#include <gtest/gtest.h>

#include <limits>

#include "base/state_store.h"
#include "platform/shell.h"
#include "scheduler_test_support.h"
#include "support/command_call.h"
#include "support/scoped_time_zone.h"
#include "vault/registry.h"

namespace vantlecor::scheduler::test {
namespace {

using commands::Json;

// Sunday 1 March 2026, 20:00:30 in Berlin (19:00:30 UTC).
constexpr std::int64_t kReminderEvening = 1772391630;

class ReminderCommands : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    serve_commands();
    app_->manage(std::shared_ptr<platform::Shell>(&shell_, [](platform::Shell*) {}));
    set_now(kReminderEvening);
  }

  commands::Answer call(const std::string& name, Json args = Json::object()) {
    return vantlecor::test::call_command(app_, name, std::move(args));
  }
  std::string create(const std::string& utterance) {
    return vantlecor::test::answer_or_error(call("create_reminder_from_text", {{"utterance", utterance}}));
  }
  std::string pending() { return vantlecor::test::answer_or_error(call("list_pending_reminders")); }
  std::vector<std::string> events() { return pages_.payloads("schedule:event"); }
  // Every column of the stored reminders, in creation order.
  std::vector<std::string> rows() {
    return texts(
        "SELECT length(id) || '|' || name || '|' || COALESCE(description, 'NULL') || '|' || instructions || '|' || "
        "cron_expression || '|' || start_at_unix || '|' || COALESCE(end_at_unix, 'NULL') || '|' || paused || '|' || "
        "COALESCE(last_run_at_unix, 'NULL') || '|' || next_run_at_unix || '|' || created_at_unix || '|' || "
        "COALESCE(delivery_channel, 'NULL') || '|' || delivery_business_hours_only || '|' || "
        "COALESCE(delivery_window_start, 'NULL') || '|' || COALESCE(delivery_window_end, 'NULL') || '|' || kind || "
        "'|' || COALESCE(delivery_fallback, 'NULL') FROM schedules ORDER BY rowid");
  }

  vantlecor::test::ScopedTimeZone zone_{"Europe/Berlin"};
};

TEST_F(ReminderCommands, BothKindsAreStoredAnsweredAndAnnounced) {
  EXPECT_EQ(create("Remind me to water the plants every day at 8am"),
            R"(<answered {"body":"water the plants","whenHuman":"every day at 8:00 AM"}>)");
  EXPECT_EQ(create("remind me to call mom tomorrow at 5pm"),
            R"(<answered {"body":"call mom","whenHuman":"Mon Mar 2, 5:00 PM"}>)");
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "36|Reminder|NULL|water the plants|0 8 * * *|1772391630|NULL|0|NULL|1772434800|1772391630|"
                        "NULL|0|NULL|NULL|reminder-recurring|NULL",
                        "36|Reminder|NULL|call mom|0 17 2 3 *|1772391630|NULL|0|NULL|1772467200|1772391630|"
                        "NULL|0|NULL|NULL|reminder|NULL",
                    }));
  EXPECT_EQ(events(), (std::vector<std::string>{R"({"kind":"mutated"})", R"({"kind":"mutated"})"}));
  EXPECT_EQ(pending(), R"(<answered [{"body":"water the plants","whenHuman":"Mon Mar 2, 8:00 AM"},)"
                       R"({"body":"call mom","whenHuman":"Mon Mar 2, 5:00 PM"}]>)");
}

TEST_F(ReminderCommands, EverySentenceIsStored) {
  struct Case {
    std::string utterance;
    std::string body;
    std::int64_t next;
  };
  const std::vector<Case> cases = {
      {" \t REMIND ME to stretch in 20 minutes", "stretch", kReminderEvening + 1200},
      {"call mom at 5pm", "call mom", 1772467200},                        // read whole
      {"remind meeting notes at 3", "remind meeting notes", 1772416800},  // no "remind me": read whole
      {"", "", kReminderEvening + 3600},
      {"   ", "", kReminderEvening + 3600},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM schedules");
    EXPECT_TRUE(call("create_reminder_from_text", {{"utterance", c.utterance}})) << c.utterance;
    EXPECT_EQ(texts("SELECT instructions || '|' || next_run_at_unix || '|' || kind FROM schedules"),
              std::vector<std::string>{c.body + "|" + std::to_string(c.next) + "|reminder"})
        << c.utterance;
  }
  // The same sentence twice: two reminders.
  exec("DELETE FROM schedules");
  create("remind me to stretch in 20 minutes");
  create("remind me to stretch in 20 minutes");
  EXPECT_EQ(number("SELECT COUNT(DISTINCT id) FROM schedules"), 2);
}

TEST_F(ReminderCommands, PendingListsActiveRemindersSoonestFirst) {
  EXPECT_EQ(pending(), "<answered []>");
  auto put_reminder = [&](const std::string& id, std::int64_t next, const std::string& kind, bool paused) {
    storage::Schedule s = schedule(id, kind);
    s.instructions = "do " + id;
    s.next_run_at_unix = next;
    s.paused = paused;
    s.start_at_unix = kReminderEvening + 86400;  // neither the start nor the end bound is looked at
    s.end_at_unix = kReminderEvening - 86400;
    put(s);
  };
  put_reminder("later", kReminderEvening + 7200, "reminder", false);
  put_reminder("recurring", kReminderEvening + 60, "reminder-recurring", false);
  put_reminder("overdue", kReminderEvening - 600, "reminder", false);
  put_reminder("fired", kReminderEvening - 60, "reminder", true);  // a one-shot that ran is paused
  put_reminder("paused", kReminderEvening + 30, "reminder-recurring", true);
  put_reminder("agent", kReminderEvening + 10, "agent", false);
  put_reminder("agent-once", kReminderEvening + 20, "agent-once", false);
  put_reminder("far", std::numeric_limits<std::int64_t>::max(), "reminder", false);
  EXPECT_EQ(pending(), R"(<answered [{"body":"do overdue","whenHuman":"Sun Mar 1, 7:50 PM"},)"
                       R"({"body":"do recurring","whenHuman":"Sun Mar 1, 8:01 PM"},)"
                       R"({"body":"do later","whenHuman":"Sun Mar 1, 10:00 PM"},)"
                       R"({"body":"do far","whenHuman":"soon"}]>)");
}

TEST_F(ReminderCommands, FailuresAnswerTheirTextsAndStoreNothing) {
  auto signed_out = std::make_shared<base::StateStore>();
  signed_out->manage(std::make_shared<vault::VaultRegistry>());
  EXPECT_EQ(vantlecor::test::answer_or_error(
                vantlecor::test::call_command(signed_out, "create_reminder_from_text", {{"utterance", "remind me"}})),
            "Sign in to Vantlecor.AI to set reminders.");
  EXPECT_EQ(vantlecor::test::answer_or_error(vantlecor::test::call_command(signed_out, "list_pending_reminders")),
            "Sign in to Vantlecor.AI to see reminders.");

  // A vault whose schedules table is missing: the statements' own labels, nothing announced.
  registry_->install(vault::MountedVault{"user-1", storage::test::unmigrated_storage(), nullptr, nullptr});
  EXPECT_EQ(create("remind me to stretch in 20 minutes"), "insert reminder");
  EXPECT_EQ(create("remind me to stretch every day"), "insert recurring reminder");
  EXPECT_EQ(pending(), "prepare list_pending_reminders");
  EXPECT_TRUE(events().empty());

  // A text that is not text fails the whole list.
  registry_->install(vault::MountedVault{"user-1", storage_, nullptr, nullptr});
  exec(
      "INSERT INTO schedules (id, name, instructions, cron_expression, start_at_unix, next_run_at_unix, "
      "created_at_unix, kind) VALUES ('odd', 'n', X'41', '* * * * *', 0, 20, 0, 'reminder')");
  EXPECT_EQ(pending(), "collect list_pending_reminders");
}

}  // namespace
}  // namespace vantlecor::scheduler::test
