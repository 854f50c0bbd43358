#include "storage/reminders.h"

#include <cstdlib>
#include <limits>

#include "base/uuid.h"
#include "content_test_support.h"

namespace vantlecor::storage {
namespace {

using test::must;

using ReminderZone = test::ScopedTimeZone;

constexpr std::int64_t kMarch1st2026 = 1772323200;

class RemindersTest : public test::VaultTest {
 protected:
  // Every column of the one stored row, as text.
  std::string stored_row() {
    const auto rows = texts(
        "SELECT length(id) || '|' || name || '|' || COALESCE(description, 'NULL') || '|' || instructions || '|' || "
        "cron_expression || '|' || start_at_unix || '|' || COALESCE(end_at_unix, 'NULL') || '|' || paused || '|' || "
        "COALESCE(last_run_at_unix, 'NULL') || '|' || next_run_at_unix || '|' || created_at_unix || '|' || "
        "COALESCE(delivery_channel, 'NULL') || '|' || delivery_business_hours_only || '|' || "
        "COALESCE(delivery_window_start, 'NULL') || '|' || COALESCE(delivery_window_end, 'NULL') || '|' || kind || "
        "'|' || COALESCE(delivery_fallback, 'NULL') FROM schedules");
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? "" : rows[0];
  }
  void put_schedule(const std::string& id, std::int64_t next_run, const std::string& kind, int paused = 0) {
    exec(
        "INSERT INTO schedules (id, name, instructions, cron_expression, start_at_unix, next_run_at_unix, "
        "created_at_unix, paused, kind) VALUES ('" +
        id + "', 'n', 'do " + id + "', '* * * * *', 0, " + std::to_string(next_run) + ", 0, " + std::to_string(paused) +
        ", '" + kind + "')");
  }
  base::ManualClock clock_{base::SystemTime{std::chrono::seconds(kMarch1st2026)}};
};

TEST_F(RemindersTest, AOneTimeReminderStoresItsLocalFiringTimeAsCron) {
  ReminderZone zone("Europe/Berlin");
  ASSERT_TRUE(insert_schedule(*storage_, {"call mom", "Sat Mar 7, 2:05 PM", std::nullopt, 1772888700},
                              time_resolution::cron_validate, clock_));
  EXPECT_EQ(stored_row(),
            "36|Reminder|NULL|call mom|5 14 7 3 *|1772323200|NULL|0|NULL|1772888700|1772323200|NULL|0|"
            "NULL|NULL|reminder|NULL");
  EXPECT_TRUE(base::is_uuid(texts("SELECT id FROM schedules").at(0)));
  EXPECT_EQ(texts("SELECT substr(id, 15, 1) FROM schedules"), std::vector<std::string>{"4"});
}

TEST_F(RemindersTest, TheHourIsTheOneInForceAtTheFiringInstant) {
  struct Case {
    const char* zone;
    std::int64_t fire_at;
    std::string cron;
  };
  const std::vector<Case> cases = {
      {"America/New_York", 1773079500, "5 14 9 3 *"},  // set in winter time, fires in summer time
      {"Europe/Berlin", 1774854000, "0 9 30 3 *"},
      {"Europe/Berlin", 1793001600, "0 9 26 10 *"},  // back to winter time
      {":UTC", 1793001600, "0 8 26 10 *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ReminderZone zone(c.zone);
    EXPECT_EQ(must(one_time_reminder_cron(c.fire_at)), c.cron);
  }
}

TEST_F(RemindersTest, ARecurringReminderKeepsItsCronText) {
  ASSERT_TRUE(insert_schedule(*storage_, {"stand up", "every weekday at 7:30 AM", "30 7 * * 1-5", 1772350200},
                              time_resolution::cron_validate, clock_));
  EXPECT_EQ(stored_row(),
            "36|Reminder|NULL|stand up|30 7 * * 1-5|1772323200|NULL|0|NULL|1772350200|1772323200|NULL|0|"
            "NULL|NULL|reminder-recurring|NULL");
}

TEST_F(RemindersTest, BadTimesAreRefusedAndStoreNothing) {
  const CronCheck refuse = [](std::string_view) -> base::Status {
    return base::fail(time_resolution::cron_parse_error("unknown field"));
  };
  struct Case {
    ReminderSpec spec;
    CronCheck check;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"x", "", std::nullopt, std::numeric_limits<std::int64_t>::max()},
       time_resolution::cron_validate,
       "reminder time 9223372036854775807 is out of range"},
      {{"x", "", std::nullopt, std::numeric_limits<std::int64_t>::min()},
       time_resolution::cron_validate,
       "reminder time -9223372036854775808 is out of range"},
      {{"x", "", "0 9 * *", 0},
       time_resolution::cron_validate,
       "Couldn't parse cron expression: expected 5, 6 or 7 fields, found 4"},
      {{"x", "", "0 9 * * MOO", 0},
       time_resolution::cron_validate,
       "Couldn't parse cron expression: unknown value 'MOO' in the day-of-week field"},
      {{"x", "", "0 9 * * *", 0}, refuse, "Couldn't parse cron expression: unknown field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    auto st = insert_schedule(*storage_, c.spec, c.check, clock_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().chain(), c.error);
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM schedules"), 0);
  EXPECT_EQ(insert_schedule(*test::unmigrated_storage(), {"x", "", std::nullopt, 0}).error().message,
            "insert reminder");
  EXPECT_EQ(insert_schedule(*test::unmigrated_storage(), {"x", "", "* * * * *", 0}).error().message,
            "insert recurring reminder");
}

TEST_F(RemindersTest, DueRemindersAreFilteredSortedAndLimited) {
  EXPECT_TRUE(must(list_reminders_for_brief(*storage_, 2000, 8)).empty());
  put_schedule("later", 1500, "reminder");
  put_schedule("overdue", 100, "reminder-recurring");
  put_schedule("at-horizon", 2000, "reminder");
  put_schedule("past-horizon", 2001, "reminder");
  put_schedule("paused", 50, "reminder", 1);
  put_schedule("agent", 60, "agent");
  put_schedule("soon", 1000, "reminder");
  EXPECT_EQ(must(list_reminders_for_brief(*storage_, 2000, 8)),
            (std::vector<DueReminder>{{"overdue", "do overdue", 100},
                                      {"soon", "do soon", 1000},
                                      {"later", "do later", 1500},
                                      {"at-horizon", "do at-horizon", 2000}}));
  EXPECT_EQ(must(list_reminders_for_brief(*storage_, 2000, 2)),
            (std::vector<DueReminder>{{"overdue", "do overdue", 100}, {"soon", "do soon", 1000}}));
}

TEST_F(RemindersTest, AnUnreadableRowFailsTheList) {
  put_schedule("fine", 10, "reminder");
  exec(
      "INSERT INTO schedules (id, name, instructions, cron_expression, start_at_unix, next_run_at_unix, "
      "created_at_unix, kind) VALUES ('odd', 'n', X'41', '* * * * *', 0, 20, 0, 'reminder')");
  auto due = list_reminders_for_brief(*storage_, 100, 8);
  ASSERT_FALSE(due);
  EXPECT_EQ(due.error().message, "collect list_reminders_for_brief");
  EXPECT_EQ(list_reminders_for_brief(*test::unmigrated_storage(), 1, 1).error().message,
            "prepare list_reminders_for_brief");
}

}  // namespace
}  // namespace vantlecor::storage
