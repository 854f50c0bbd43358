// The schedule commands through the real command table, over one temporary vault and the
// manual clock in Berlin (UTC+1, daylight saving from 29 March 2026): create, update, read,
// run now (through a real tick), pause, delete, the runs listing and the cron preview.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "base/state_store.h"
#include "commands/schedules.h"
#include "scheduler/loop.h"
#include "scheduler_test_support.h"
#include "support/command_call.h"
#include "support/scoped_time_zone.h"
#include "vault/registry.h"

namespace vantlecor::scheduler::test {
namespace {

using commands::Json;

// Sunday 1 March 2026, 20:00 in Berlin (19:00 UTC).
constexpr std::int64_t kSundayEvening = 1772391600;
const std::string kSignIn = "Sign in to Vantlecor.AI to manage schedules.";

class ScheduleCommands : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    serve_commands();
    app_->manage(handle_);
  }

  commands::Answer call(const std::string& name, Json args = Json::object()) {
    return vantlecor::test::call_command(app_, name, std::move(args));
  }
  // The answer, or the error text the window sees.
  std::string text_of(const std::string& name, Json args) {
    return vantlecor::test::answer_or_error(call(name, std::move(args)));
  }
  Json ok(const std::string& name, Json args = Json::object()) {
    auto a = call(name, std::move(args));
    EXPECT_TRUE(a) << name << ": " << vantlecor::test::answer_or_error(a);
    return a.value_or(Json("<failed>"));
  }
  storage::Schedule stored(const std::string& id) { return must(storage::get_schedule(*storage_, id)).value(); }
  std::int64_t count(const std::string& sql) { return number(sql); }
  base::Status tick() { return scheduler_tick(env_, *handle_, sweep_); }
  void add_run(const std::string& schedule_id, const std::string& run_id, std::int64_t started,
               const std::string& status = "done") {
    exec("INSERT INTO schedule_runs (id, schedule_id, started_at_unix, finished_at_unix, status) VALUES ('" + run_id +
         "', '" + schedule_id + "', " + std::to_string(started) + ", NULL, '" + status + "')");
  }

  vantlecor::test::ScopedTimeZone zone_{"Europe/Berlin"};
  std::shared_ptr<SchedulerHandle> handle_ = std::make_shared<SchedulerHandle>();
  OrphanSweep sweep_{.process_started_at = kMondayEight, .swept_users = {}};
};

Json request(Json extra = Json::object()) {
  Json r = {{"name", "Morning brief"}, {"instructions", "Summarise my inbox"}, {"cronExpression", "0 9 * * 1"},
            {"paused", false}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

TEST_F(ScheduleCommands, CreateFollowsTheWorkedExampleAndReadsBackInOrder) {
  set_now(kSundayEvening);
  const Json made = ok("schedules_create", {{"request", request({{"name", " Morning brief "}})}});
  const storage::Schedule s = stored(made["id"].get<std::string>());
  EXPECT_EQ(s.id.size(), 36u);
  EXPECT_EQ(s.name, "Morning brief");
  EXPECT_EQ(s.kind, "agent");
  EXPECT_FALSE(s.paused);
  EXPECT_EQ(s.start_at_unix, kSundayEvening);
  EXPECT_EQ(s.created_at_unix, kSundayEvening);
  EXPECT_EQ(s.next_run_at_unix, kMondayEight);  // Monday 09:00 in Berlin
  EXPECT_EQ(s.end_at_unix, std::nullopt);
  EXPECT_EQ(s.delivery_channel, std::nullopt);
  EXPECT_TRUE(s.delivery_business_hours_only);
  EXPECT_EQ(made, Json(commands::schedule_json(s)));

  // Every key present, in the form's order, null for what is absent.
  std::string keys;
  const auto form = commands::schedule_with_latest_run_json(s, std::nullopt);
  for (const auto& [k, v] : form.items()) keys += k + ",";
  EXPECT_EQ(keys,
            "id,name,description,instructions,cronExpression,startAtUnix,endAtUnix,paused,lastRunAtUnix,"
            "nextRunAtUnix,createdAtUnix,deliveryChannel,deliveryFallback,deliveryBusinessHoursOnly,"
            "deliveryWindowStart,deliveryWindowEnd,kind,latestRun,");
  const storage::ScheduleRun run{"r1", s.id, 5, std::nullopt, "running", {}, {}, {}, {}};
  EXPECT_EQ(commands::schedule_run_json(run).dump(),
            "{\"id\":\"r1\",\"scheduleId\":\"" + s.id +
                "\",\"startedAtUnix\":5,\"finishedAtUnix\":null,\"status\":\"running\",\"resultMarkdown\":null,"
                "\"errorMessage\":null,\"usedBackend\":null,\"deliveryNote\":null}");
}

// What a successful create stores, by request.
TEST_F(ScheduleCommands, CreateTrimsDefaultsAndBoundsAsTheFormSays) {
  struct Case {
    std::string what;
    Json extra;
    std::function<void(const storage::Schedule&)> check;
  };
  set_now(kSundayEvening);
  const std::vector<Case> cases = {
      {"no paused creates paused", Json{{"paused", nullptr}}, [](auto& s) { EXPECT_TRUE(s.paused); }},
      {"kind reminder trimmed gets the one-minute end", Json{{"kind", " reminder "}},
       [](auto& s) {
         EXPECT_EQ(s.kind, "reminder");
         EXPECT_EQ(s.end_at_unix, s.next_run_at_unix + 60);
       }},
      {"agent-once gets the one-minute end", Json{{"kind", "agent-once"}},
       [](auto& s) { EXPECT_EQ(s.end_at_unix, s.next_run_at_unix + 60); }},
      {"a capital R is another kind, no end", Json{{"kind", "Reminder"}},
       [](auto& s) {
         EXPECT_EQ(s.kind, "Reminder");
         EXPECT_EQ(s.end_at_unix, std::nullopt);
       }},
      {"blank kind is agent", Json{{"kind", " \t\u00a0"}}, [](auto& s) { EXPECT_EQ(s.kind, "agent"); }},
      {"white-space texts become NULL, windows kept as given",
       Json{{"description", " \n "},
            {"deliveryChannel", "\u2003"},
            {"deliveryFallback", " "},
            {"deliveryWindowStart", ""},
            {"deliveryWindowEnd", " 18:00 "}},
       [](auto& s) {
         EXPECT_EQ(s.description, std::nullopt);
         EXPECT_EQ(s.delivery_channel, std::nullopt);
         EXPECT_EQ(s.delivery_fallback, std::nullopt);
         EXPECT_EQ(s.delivery_window_start, std::optional<std::string>(""));
         EXPECT_EQ(s.delivery_window_end, std::optional<std::string>(" 18:00 "));
       }},
      {"texts trimmed inside kept", Json{{"description", "  two  words "}, {"deliveryChannel", " Phone "},
                                        {"deliveryFallback", "Email\t"}},
       [](auto& s) {
         EXPECT_EQ(s.description, std::optional<std::string>("two  words"));
         EXPECT_EQ(s.delivery_channel, std::optional<std::string>("Phone"));
         EXPECT_EQ(s.delivery_fallback, std::optional<std::string>("Email"));
       }},
      {"cron stored with its spaces", Json{{"cronExpression", " 0 9 * * 1 "}},
       [](auto& s) {
         EXPECT_EQ(s.cron_expression, " 0 9 * * 1 ");
         EXPECT_EQ(s.next_run_at_unix, kMondayEight);
       }},
      {"a start on a match fires at the next match", Json{{"startAtUnix", kMondayEight}},
       [](auto& s) {
         EXPECT_EQ(s.start_at_unix, kMondayEight);
         EXPECT_EQ(s.next_run_at_unix, kMondayEight + 7 * 86400);
       }},
      {"a past start is stored, next from now", Json{{"startAtUnix", 1000}},
       [](auto& s) {
         EXPECT_EQ(s.start_at_unix, 1000);
         EXPECT_EQ(s.next_run_at_unix, kMondayEight);
       }},
      {"an end before the first run is stored", Json{{"kind", "agent-once"}, {"endAtUnix", 5}},
       [](auto& s) { EXPECT_EQ(s.end_at_unix, 5); }},
      {"business hours false", Json{{"deliveryBusinessHoursOnly", false}},
       [](auto& s) { EXPECT_FALSE(s.delivery_business_hours_only); }},
      {"nested junk in an unknown key is ignored", Json{{"extra", {{"a", Json::array({1, {{"b", nullptr}}})}}}},
       [](auto& s) { EXPECT_EQ(s.name, "Morning brief"); }},
      {"a 1 MiB name is stored whole", Json{{"name", std::string(1 << 20, 'n')}},
       [](auto& s) { EXPECT_EQ(s.name.size(), std::size_t{1} << 20); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json made = ok("schedules_create", {{"request", request(c.extra)}});
    if (made.is_object()) c.check(stored(made["id"].get<std::string>()));
  }
}

TEST_F(ScheduleCommands, AOneShotReminderPastThisYearsDateFiresNextYear) {
  set_now(1772719200);  // 5 March 2026, 15:00 in Berlin
  const Json made = ok("schedules_create", {{"request", request({{"cronExpression", "30 14 5 3 *"}, {"kind", "reminder"}})}});
  EXPECT_EQ(made["nextRunAtUnix"], 1804253400);  // 5 March 2027, 14:30
  EXPECT_EQ(made["endAtUnix"], 1804253400 + 60);
}

// Refusals of create and update: the first failing check answers and nothing is written.
TEST_F(ScheduleCommands, RefusalsAnswerInTheChecksOrderAndWriteNothing) {
  struct Case {
    std::string what;
    Json request;
    std::string error;  // exact, or a prefix ending in "..."
  };
  const std::string kMax = std::to_string(std::numeric_limits<std::int64_t>::max());
  const std::vector<Case> cases = {
      {"blank name first", request({{"name", "  "}, {"instructions", ""}, {"cronExpression", "nope"}}),
       "Give the schedule a name."},
      {"blank instructions", request({{"instructions", "\n\t"}, {"cronExpression", "nope"}}),
       "Add instructions so the Orvane knows what to do."},
      {"bad cron", request({{"cronExpression", "61 * * * *"}}), "Couldn't parse cron expression: ..."},
      {"empty cron", request({{"cronExpression", ""}}), "Couldn't parse cron expression: ..."},
      {"past year", request({{"cronExpression", "0 0 9 1 1 * 2020"}}), "Cron expression has no future occurrence"},
      {"start at the top", request({{"startAtUnix", std::numeric_limits<std::int64_t>::max()}}),
       "Invalid `after` unix timestamp: " + kMax},
      {"start at the bottom is searched from now", request({{"startAtUnix", std::numeric_limits<std::int64_t>::min()}}),
       "<ok>"},
      {"12 values", Json::array({"n", nullptr, "i", "0 9 * * 1", nullptr, nullptr, false, nullptr, nullptr, nullptr,
                                 nullptr, nullptr}),
       "invalid args `request` for command `schedules_create`..."},
      {"14 values", Json::array({"n", nullptr, "i", "0 9 * * 1", nullptr, nullptr, false, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr}),
       "invalid args `request` for command `schedules_create`..."},
      {"string start", request({{"startAtUnix", "100"}}), "invalid args `request` for command `schedules_create`..."},
      {"number business hours", request({{"deliveryBusinessHoursOnly", 1}}),
       "invalid args `request` for command `schedules_create`..."},
      {"fractional end", request({{"endAtUnix", 1.5}}), "invalid args `request` for command `schedules_create`..."},
      {"end past i64", request({{"endAtUnix", std::numeric_limits<std::uint64_t>::max()}}),
       "invalid args `request` for command `schedules_create`..."},
      {"missing name", Json{{"instructions", "i"}, {"cronExpression", "0 9 * * 1"}},
       "invalid args `request` for command `schedules_create`..."},
      {"a string request", Json("name"), "invalid args `request` for command `schedules_create`..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t before = count("SELECT COUNT(*) FROM schedules");
    const auto answer = call("schedules_create", {{"request", c.request}});
    if (c.error == "<ok>") {
      EXPECT_TRUE(answer) << vantlecor::test::answer_or_error(answer);
      continue;
    }
    ASSERT_FALSE(answer);
    const std::string text = vantlecor::test::answer_or_error(answer);
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(text.starts_with(c.error.substr(0, c.error.size() - 3))) << text;
    } else {
      EXPECT_EQ(text, c.error);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM schedules"), before);
  }
  // A positional array of exactly thirteen values is a request.
  EXPECT_TRUE(call("schedules_create", {{"request", Json::array({"n", nullptr, "i", "0 9 * * 1", nullptr, nullptr,
                                                                  false, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                  "reminder"})}}));
}

TEST_F(ScheduleCommands, SignedOutEveryVaultCommandAnswersTheSignInSentence) {
  auto signed_out = std::make_shared<base::StateStore>();
  signed_out->manage(std::make_shared<vault::VaultRegistry>());
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"schedules_list", Json::object()},
           {"schedules_get", {{"id", "x"}}},
           {"schedules_create", {{"request", request()}}},
           {"schedules_update", {{"id", "x"}, {"request", request()}}},
           {"schedules_run_now", {{"id", "x"}}},
           {"schedules_set_paused", {{"id", "x"}, {"paused", true}}},
           {"schedules_delete", {{"id", "x"}}},
           {"schedules_list_runs", {{"id", "x"}}}}) {
    EXPECT_EQ(vantlecor::test::answer_or_error(vantlecor::test::call_command(signed_out, name, args)), kSignIn)
        << name;
  }
  // The preview needs no vault.
  const auto preview =
      vantlecor::test::call_command(signed_out, "schedules_preview_cron", {{"cronExpression", "0 9 * * *"}});
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->size(), 3u);
}

TEST_F(ScheduleCommands, UpdateReplacesEveryEditableFieldAndKeepsTheRest) {
  storage::Schedule s = schedule("s1", "reminder");
  s.description = "old";
  s.end_at_unix = now() + 100;
  s.paused = true;
  s.last_run_at_unix = now() - 50;
  s.delivery_channel = "Email";
  s.delivery_business_hours_only = false;
  s.delivery_window_start = "09:00";
  put(s);
  add_run("s1", "r1", now() - 50);
  set_now(kMondayEight + 600);

  // No kind and no end: the stored reminder becomes an agent schedule without an end.
  const Json back = ok("schedules_update", {{"id", "s1"}, {"request", {{"name", " New "},
                                                                       {"instructions", "Other"},
                                                                       {"cronExpression", "0 * * * *"}}}});
  const storage::Schedule u = stored("s1");
  EXPECT_EQ(back, Json(commands::schedule_json(u)));
  EXPECT_EQ(u.name, "New");
  EXPECT_EQ(u.kind, "agent");
  EXPECT_EQ(u.end_at_unix, std::nullopt);
  EXPECT_EQ(u.description, std::nullopt);
  EXPECT_EQ(u.delivery_channel, std::nullopt);
  EXPECT_TRUE(u.delivery_business_hours_only);
  EXPECT_EQ(u.delivery_window_start, std::nullopt);
  EXPECT_EQ(u.start_at_unix, kMondayEight + 600);
  EXPECT_EQ(u.next_run_at_unix, kMondayEight + 3600);
  EXPECT_TRUE(u.paused);  // untouched, as are the last run, the creation and the runs
  EXPECT_EQ(u.last_run_at_unix, s.last_run_at_unix);
  EXPECT_EQ(u.created_at_unix, s.created_at_unix);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schedule_runs WHERE schedule_id = 's1'"), 1);

  // A start one hour ahead on a full hour fires at the hour after it; a 12-value array is a request.
  const std::int64_t start = kMondayEight + 3600;
  ok("schedules_update", {{"id", "s1"},
                          {"request", Json::array({"n", nullptr, "i", "0 * * * *", start, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, " reminder "})}});
  EXPECT_EQ(stored("s1").next_run_at_unix, start + 3600);
  EXPECT_EQ(stored("s1").end_at_unix, start + 3600 + 60);
  EXPECT_EQ(stored("s1").kind, "reminder");

  // An update that changes nothing still moves the next run on from the time of the update.
  set_now(kMondayEight + 2 * 3600 + 5);
  const Json same = {{"name", "n"}, {"instructions", "i"}, {"cronExpression", "0 * * * *"}};
  ok("schedules_update", {{"id", "s1"}, {"request", same}});
  EXPECT_EQ(stored("s1").next_run_at_unix, kMondayEight + 3 * 3600);
  EXPECT_EQ(stored("s1").start_at_unix, kMondayEight + 2 * 3600 + 5);

  // An unknown id (however it reads) writes nothing.
  const std::string before = times("s1");
  EXPECT_EQ(text_of("schedules_update", {{"id", "'; DROP TABLE schedules; --"}, {"request", same}}),
            "Schedule update succeeded but read-back failed.");
  EXPECT_EQ(times("s1"), before);
  EXPECT_TRUE(text_of("schedules_update", {{"id", "s1"}, {"request", request({{"startAtUnix", "1"}})}})
                  .starts_with("invalid args `request` for command `schedules_update`"));
  EXPECT_TRUE(text_of("schedules_update", {{"id", "s1"}, {"request", Json::array({"n", nullptr, "i", "0 * * * *"})}})
                  .starts_with("invalid args `request`"));
}

TEST_F(ScheduleCommands, ListAndGetCarryTheLatestRun) {
  EXPECT_EQ(ok("schedules_list"), Json::array());
  EXPECT_EQ(ok("schedules_get", {{"id", "nobody"}}), Json(nullptr));

  storage::Schedule a = schedule("a");
  a.created_at_unix = 10;
  storage::Schedule b = schedule("b");
  b.created_at_unix = 20;
  put(a);
  put(b);
  add_run("a", "a-old", 100, "failed");
  add_run("a", "a-new", 300, "running");
  add_run("a", "a-mid", 200, "done");
  exec("UPDATE schedules SET paused = 2, delivery_business_hours_only = 2 WHERE id = 'b'");

  const Json got = ok("schedules_get", {{"id", "a"}});
  EXPECT_EQ(got["latestRun"]["id"], "a-new");
  EXPECT_EQ(got["latestRun"]["status"], "running");
  EXPECT_EQ(ok("schedules_get", {{"id", "b"}})["latestRun"], Json(nullptr));

  const Json list = ok("schedules_list");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "b");  // newest creation first
  EXPECT_EQ(list[0]["paused"], true);
  EXPECT_EQ(list[0]["deliveryBusinessHoursOnly"], true);
  EXPECT_EQ(list[1]["latestRun"]["id"], "a-new");

  // One unreadable latest run fails the whole list with the label alone.
  exec("UPDATE schedule_runs SET started_at_unix = 400.5 WHERE id = 'a-new'");
  EXPECT_EQ(text_of("schedules_list", Json::object()), "query latest_schedule_run");

  // A second insert of one id fails with its label and leaves the first row.
  storage::Schedule again = stored("b");
  again.name = "changed";
  const auto inserted = storage::insert_schedule_row(*storage_, again);
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error().message, "insert schedule");
  EXPECT_EQ(stored("b").name, "Name of b");
}

TEST_F(ScheduleCommands, RunNowMarksTheScheduleAndTheTickRunsIt) {
  storage::Schedule soon = schedule("soon", "reminder");
  soon.next_run_at_unix = now() + 3600;
  soon.end_at_unix = now() + 3660;
  put(soon);
  storage::Schedule later = schedule("later", "agent");
  later.start_at_unix = now() + 3600;
  later.next_run_at_unix = now() + 3600;
  put(later);
  storage::Schedule held = schedule("held", "agent");
  held.paused = true;
  held.next_run_at_unix = now() + 3600;
  put(held);

  EXPECT_EQ(text_of("schedules_run_now", {{"id", "held"}}), "This schedule is paused. Resume it before running now.");
  EXPECT_EQ(stored("held").next_run_at_unix, now() + 3600);
  EXPECT_EQ(text_of("schedules_run_now", {{"id", "'; DROP TABLE schedules; --"}}), "Schedule not found.");

  EXPECT_EQ(ok("schedules_run_now", {{"id", "soon"}}), Json(nullptr));
  EXPECT_EQ(ok("schedules_run_now", {{"id", "soon"}}), Json(nullptr));  // a second mark adds nothing
  EXPECT_EQ(ok("schedules_run_now", {{"id", "later"}}), Json(nullptr));
  EXPECT_EQ(stored("soon").next_run_at_unix, now());
  EXPECT_EQ(stored("later").next_run_at_unix, now());
  ASSERT_TRUE(tick());
  EXPECT_EQ(runs("soon").size(), 1u);
  EXPECT_TRUE(stored("soon").paused);  // a one-shot kind is paused after its run
  EXPECT_FALSE(handle_->take_run_now("soon"));
  EXPECT_EQ(runs("later").size(), 0u);  // its start has not come
  EXPECT_TRUE(handle_->take_run_now("later"));
}

TEST_F(ScheduleCommands, ResumingRunsARecentlyMissedScheduleAndSkipsALongMissedOne) {
  storage::Schedule recent = schedule("recent", "reminder-recurring");
  recent.paused = true;
  recent.next_run_at_unix = now() - 600;
  put(recent);
  storage::Schedule old = schedule("old", "reminder-recurring");
  old.paused = true;
  old.next_run_at_unix = now() - 7200;
  put(old);
  EXPECT_EQ(ok("schedules_set_paused", {{"id", "nobody"}, {"paused", false}}), Json(nullptr));
  EXPECT_EQ(ok("schedules_set_paused", {{"id", "recent"}, {"paused", false}}), Json(nullptr));
  EXPECT_EQ(ok("schedules_set_paused", {{"id", "old"}, {"paused", false}}), Json(nullptr));
  EXPECT_EQ(stored("recent").next_run_at_unix, now() - 600);  // resuming keeps the next run

  ASSERT_TRUE(tick());
  EXPECT_EQ(runs("recent").size(), 1u);
  EXPECT_EQ(runs("old").size(), 0u);
  EXPECT_EQ(stored("old").next_run_at_unix, now() + 3600);
  EXPECT_TRUE(text_of("schedules_set_paused", {{"id", "old"}, {"paused", 1}}).starts_with("invalid args `paused`"));
}

TEST_F(ScheduleCommands, DeleteTakesTheRunsAndEmptiesAPromotedTasksLink) {
  put(schedule("gone"));
  put(schedule("kept"));
  add_run("gone", "g1", 1);
  add_run("kept", "k1", 1);
  exec("INSERT INTO tasks (id, objective, status, created_at_unix, promoted_to_schedule_id) VALUES ('t1', 'o', "
       "'done', 1, 'gone')");
  EXPECT_EQ(ok("schedules_delete", {{"id", "gone"}}), Json(nullptr));
  EXPECT_EQ(ok("schedules_list_runs", {{"id", "gone"}}), Json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM schedule_runs WHERE schedule_id = 'gone'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tasks WHERE id = 't1' AND promoted_to_schedule_id IS NULL"), 1);
  EXPECT_EQ(ok("schedules_delete", {{"id", "'; DROP TABLE schedules; --"}}), Json(nullptr));
  EXPECT_EQ(count("SELECT COUNT(*) FROM schedules"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schedule_runs"), 1);
}

TEST_F(ScheduleCommands, RunsComeNewestFirstWithinTheLimit) {
  put(schedule("s"));
  for (int i = 0; i < 25; ++i) add_run("s", "r" + std::to_string(i), 1000 + i);
  struct Case {
    Json limit;
    std::size_t size;
  };
  for (const auto& c : std::vector<Case>{{nullptr, 20}, {0, 0}, {-1, 25}, {3, 3}, {100, 25}}) {
    Json args = {{"id", "s"}};
    if (!c.limit.is_null()) args["limit"] = c.limit;
    const Json list = ok("schedules_list_runs", args);
    ASSERT_EQ(list.size(), c.size) << c.limit;
    if (c.size > 0) {
      EXPECT_EQ(list[0]["id"], "r24");
      EXPECT_EQ(list[0]["scheduleId"], "s");
      EXPECT_EQ(list[0]["startedAtUnix"], 1024);
    }
  }
  EXPECT_EQ(ok("schedules_list_runs", {{"id", "nobody"}}), Json::array());
  EXPECT_TRUE(text_of("schedules_list_runs", {{"id", "s"}, {"limit", 1.5}}).starts_with("invalid args `limit`"));
}

TEST_F(ScheduleCommands, PreviewFollowsTheLocalClockAcrossDaylightSaving) {
  struct Case {
    std::string what;
    std::int64_t now;
    Json args;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"three by default, weekdays", kSundayEvening, {{"cronExpression", "0 9 * * 1-5"}},
       "<answered [1772438400,1772524800,1772611200]>"},
      {"Sunday as 0", kMondayEight, {{"cronExpression", "0 9 * * 0"}, {"count", 2}},
       "<answered [1772956800,1773561600]>"},
      {"Sunday as 7", kMondayEight, {{"cronExpression", "0 9 * * 7"}, {"count", 2}},
       "<answered [1772956800,1773561600]>"},
      {"over the change to summer time", 1774612800, {{"cronExpression", "0 9 * * *"}},
       "<answered [1774684800,1774767600,1774854000]>"},
      {"zero of a valid expression", kMondayEight, {{"cronExpression", "0 9 * * *"}, {"count", 0}}, "<answered []>"},
      {"zero of an invalid one", kMondayEight, {{"cronExpression", "0 9 * *"}, {"count", 0}},
       "Couldn't parse cron expression: ..."},
      {"a past year", kMondayEight, {{"cronExpression", "0 0 9 1 1 * 2020"}},
       "Cron expression has no future occurrence"},
      {"negative count", kMondayEight, {{"cronExpression", "0 9 * * *"}, {"count", -1}}, "invalid args `count`..."},
      {"fractional count", kMondayEight, {{"cronExpression", "0 9 * * *"}, {"count", 2.5}},
       "invalid args `count`..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_now(c.now);
    const std::string text = text_of("schedules_preview_cron", c.args);
    if (c.answer.ends_with("...")) {
      EXPECT_TRUE(text.starts_with(c.answer.substr(0, c.answer.size() - 3))) << text;
    } else {
      EXPECT_EQ(text, c.answer);
    }
  }
  const Json many = ok("schedules_preview_cron", {{"cronExpression", "* * * * *"}, {"count", 50}});
  ASSERT_EQ(many.size(), 20u);
  for (std::size_t i = 1; i < many.size(); ++i) EXPECT_EQ(many[i].get<std::int64_t>() - many[i - 1].get<std::int64_t>(), 60);
}

}  // namespace
}  // namespace vantlecor::scheduler::test
