// Delivery to the reach-me channel (paired phones, then the relay), the reminder toast, the
// working-hours test, the owner's working hours and the "schedule:event" payloads.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "base/task.h"
#include "inbound/suggestion.h"
#include "scheduler/delivery.h"
#include "scheduler/events.h"
#include "scheduler/reminder_toast.h"
#include "scheduler_test_support.h"
#include "storage/contact_lookups.h"
#include "support/scoped_time_zone.h"

namespace vantlecor::scheduler::test {
namespace {

class Delivering : public SchedulerFixture {
 protected:
  Delivery delivery(std::optional<std::string> channel = std::nullopt, std::optional<std::string> fallback = std::nullopt) {
    return {.channel = std::move(channel), .fallback = std::move(fallback), .base_url = relay_->url(),
            .session_token = "tok", .title = "Stand-up", .body = "In 5 minutes", .kind = "reminder_due"};
  }
  DeliveryOptions options(PhonePush* phones = nullptr) {
    return {.phones = phones, .relay_timeout = std::chrono::seconds(5)};
  }
};

TEST_F(Delivering, TheRelayRequestItsReplyAndItsLogLines) {
  struct Case {
    std::string what;
    std::optional<std::string> channel, fallback;
    std::string base_suffix;
    int status;
    std::string reply;
    bool delivered;
    std::string body;
    std::string line;
    std::map<std::string, std::string> fields;
  };
  const std::string long_page(5000, 'x');
  const std::vector<Case> cases = {
      {"no channel", {}, {}, "", 200, R"({"channel":"email"})", true, R"({"title":"Stand-up","body":"In 5 minutes"})",
       "scheduler: delivered result to channel", {{"channel", "(preferred)"}}},
      {"channel and fallback", "Phone", "Email", "/", 204, "", true,
       R"({"title":"Stand-up","body":"In 5 minutes","channel":"Phone","fallback":"Email"})",
       "scheduler: delivered result to channel", {{"channel", "Phone"}}},
      {"two trailing slashes", "Email", {}, "//", 200, "not json", true,
       R"({"title":"Stand-up","body":"In 5 minutes","channel":"Email"})", "scheduler: delivered result to channel",
       {{"channel", "Email"}}},
      {"rerouted", "Phone", {}, "", 200, R"({"fellBackFrom":null,"channel":"sms"})", true, "",
       "scheduler: phone delivery rerouted to fallback channel", {{"channel", "Phone"}, {"used", "sms"}, {"reason", ""}}},
      {"rerouted to a channel that is no text", "Phone", {}, "", 200,
       R"({"fellBackFrom":{"x":1},"channel":7,"reason":"unreachable"})", true, "",
       "scheduler: phone delivery rerouted to fallback channel",
       {{"channel", "Phone"}, {"used", "?"}, {"reason", "unreachable"}}},
      {"a huge reply", {}, {}, "", 200, R"({"fellBackFrom":")" + std::string(100000, 'y') + R"("})", true, "",
       "scheduler: delivered result to channel", {{"channel", "(preferred)"}}},
      {"an error page", "Email", {}, "", 502, long_page, false, "", "scheduler: delivery endpoint returned error",
       {{"channel", "Email"}, {"status", "502"}, {"detail", std::string(200, 'x')}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vantlecor::test::LogCapture log;
    set_relay(c.status, c.reply);
    const std::size_t before = relay_->requests().size();
    Delivery d = delivery(c.channel, c.fallback);
    d.base_url += c.base_suffix;
    EXPECT_EQ(deliver_to_channel(d, options()), c.delivered);
    ASSERT_EQ(relay_->requests().size(), before + 1);
    const auto request = relay_->requests().back();
    EXPECT_EQ(request.target, "/api/proactive/deliver");
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    if (!c.body.empty()) {
      EXPECT_EQ(request.body, c.body);
    }
    const auto line = log.find(c.line);
    ASSERT_TRUE(line);
    for (const auto& [name, value] : c.fields) EXPECT_EQ(line->fields.at(name), value) << name;
    const auto phone = log.find("owner delivery: phone attempt");
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->target, "scheduler::delivery");
    EXPECT_EQ(phone->fields.at("mobile_push"), "no_mobile_online");
  }
}

TEST_F(Delivering, AnEmptyAddressOrAStopFailsTheRelayAttempt) {
  vantlecor::test::LogCapture log;
  Delivery d = delivery("Email");
  d.base_url = "";
  EXPECT_FALSE(deliver_to_channel(d, options()));
  ASSERT_TRUE(log.find("scheduler: delivery request failed"));
  EXPECT_EQ(log.find("scheduler: delivery request failed")->fields.at("channel"), "Email");

  {
    std::lock_guard lock(relay_mutex_);
    relay_answer_ = vantlecor::test::ScriptedResponse{};
    relay_answer_.head_delay = std::chrono::seconds(4);
  }
  std::stop_source stop;
  std::jthread stopper([&] {
    ASSERT_TRUE(relay_->wait_for_requests(1));
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(deliver_to_channel(delivery(), options(), stop.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));  // the exit does not wait 30 s
}

// Paired phones as a script: which have keys, which confirm, and what was pushed.
struct ScriptedPhones final : PhonePush {
  std::vector<std::string> phones;
  std::set<std::string> without_key, confirming;
  std::vector<std::string> pushed;  // "phone|kind|plaintext"
  std::optional<PushTargets> targets() override { return PushTargets{"user-1", "d-desktop-7", phones}; }
  base::Result<SessionKey> session_key(std::string_view, std::string_view phone) override {
    if (without_key.contains(std::string(phone))) return base::fail("no session key for device");
    return SessionKey{};
  }
  base::Result<std::string> seal(const SessionKey&, std::string_view sender, std::string_view recipient,
                                 std::string_view plaintext) override {
    return std::string(recipient) + "|" + std::string(sender) + "|" + std::string(plaintext);
  }
  bool push(const std::string& envelope, std::string_view kind, std::stop_token) override {
    const std::string phone = envelope.substr(0, envelope.find('|'));
    pushed.push_back(phone + "|" + std::string(kind) + "|" + envelope.substr(envelope.rfind('|') + 1));
    return confirming.contains(phone);
  }
};

TEST_F(Delivering, PairedPhonesComeFirstAndTheRelayOnlyWhenNoneConfirms) {
  struct Case {
    std::string what;
    std::vector<std::string> phones;
    std::set<std::string> without_key, confirming;
    std::vector<std::string> pushed_to;
    bool relayed;
  };
  const std::vector<Case> cases = {
      {"no paired phone", {}, {}, {}, {}, true},
      {"the first of two confirms; the second is still pushed", {"p1", "p2"}, {}, {"p1"}, {"p1", "p2"}, false},
      {"a phone without a session key is skipped", {"p1"}, {"p1"}, {"p1"}, {}, true},
      {"no phone confirms", {"p1", "p2"}, {}, {}, {"p1", "p2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vantlecor::test::LogCapture log;
    ScriptedPhones phones;
    phones.phones = c.phones;
    phones.without_key = c.without_key;
    phones.confirming = c.confirming;
    const std::size_t before = relay_->requests().size();
    EXPECT_TRUE(deliver_to_channel(delivery(), options(&phones)));
    std::vector<std::string> pushed_to;
    for (const auto& p : phones.pushed) {
      pushed_to.push_back(p.substr(0, p.find('|')));
      EXPECT_EQ(p.substr(p.find('|')), R"(|reminder_due|{"title":"Stand-up","body":"In 5 minutes","deepLink":null})");
    }
    EXPECT_EQ(pushed_to, c.pushed_to);
    EXPECT_EQ(relay_->requests().size() - before, c.relayed ? 1u : 0u);
    EXPECT_EQ(log.find("owner delivery: phone attempt")->fields.at("mobile_push"),
              c.relayed ? "no_mobile_online" : "delivered");
  }
}

TEST(ReminderToast, TheSuggestionTrimsItsTextsAndAlwaysOffersGotIt) {
  const inbound::Suggestion s = reminder_suggestion("run-1 ", "   ", "");
  EXPECT_EQ(inbound::suggestion_payload_json(s),
            R"({"detectorId":"reminder","instanceKey":"reminder:run-1 ","title":"Orvane","subtitle":"",)"
            R"("primaryAction":{"kind":"dismiss"},"primaryLabel":"Got it","ttlSeconds":30})");
  const inbound::Suggestion t = reminder_suggestion("w", "\u00A0 Call Ada \n", "  about the deck ");
  EXPECT_EQ(t.title, "Call Ada");
  EXPECT_EQ(t.subtitle, "about the deck");
}

TEST(ReminderToast, GoesThroughTheDetectorRunnerWhenThereIsOneElseToEveryWindow) {
  RecordingPages pages;
  shell::HeadlessShell shell(pages);
  ASSERT_TRUE(shell.create_window({.label = "suggestion-toast", .url = "/t.html", .title = "T"}).has_value());
  watch_reminder_fire(shell, nullptr, "run-1", "Stretch", "Now");
  EXPECT_EQ(pages.payloads("suggestion:show"),
            std::vector<std::string>{inbound::suggestion_payload_json(reminder_suggestion("run-1", "Stretch", "Now"))});

  struct Runner final : DetectorSuggestions {
    void detector_emit_suggestion(const inbound::Suggestion& s) override { got.push_back(s.instance_key); }
    std::vector<std::string> got;
  } runner;
  watch_reminder_fire(shell, &runner, "run-2", "Stretch", "Now");
  EXPECT_EQ(runner.got, std::vector<std::string>{"reminder:run-2"});
  EXPECT_EQ(pages.payloads("suggestion:show").size(), 1u);
}

TEST(WorkingHours, TheLocalTimeOfDayWithBothBoundsInside) {
  vantlecor::test::ScopedTimeZone zone("UTC");
  using namespace std::chrono;
  const sys_days day = sys_days{year{2026} / March / 2};
  struct Case {
    bool flag;
    std::optional<WorkingHours> hours;
    nanoseconds at;
    bool inside;
  };
  const WorkingHours office{"09:00", "17:00"};
  const WorkingHours night{"22:00", "06:00"};
  const Case cases[] = {
      {true, office, hours(17), true},
      {true, office, hours(17) + milliseconds(500), false},
      {true, office, hours(8) + minutes(59) + seconds(59), false},
      {true, office, hours(9), true},
      {false, office, hours(3), true},
      {true, std::nullopt, hours(3), true},
      {true, night, hours(23) + minutes(30), true},
      {true, night, hours(5), true},
      {true, night, hours(12), false},
      {true, WorkingHours{"9:5", " 17 : 00 "}, hours(9) + minutes(4), false},
      {true, WorkingHours{"9:5", " 17 : 00 "}, hours(9) + minutes(5), true},
      {true, WorkingHours{"24:00", "17:00"}, hours(3), true},
      {true, WorkingHours{"9:60", "17:00"}, hours(3), true},
      {true, WorkingHours{"9", "17:00"}, hours(3), true},
      {true, WorkingHours{"9:30:00", "17:00"}, hours(3), true},
      {true, WorkingHours{"", "17:00"}, hours(3), true},
      {true, WorkingHours{"12:00", "12:00"}, hours(12), true},
      {true, WorkingHours{"12:00", "12:00"}, hours(12) + nanoseconds(1), false},
  };
  for (const Case& c : cases) {
    base::ManualClock clock{base::SystemTime{day} + c.at};
    EXPECT_EQ(delivery_in_working_hours(c.flag, c.hours, clock), c.inside)
        << (c.hours ? c.hours->first + "-" + c.hours->second : "none") << " at " << c.at.count();
  }
}

TEST(WorkingHours, TheOffsetInForceNowCounts) {
  vantlecor::test::ScopedTimeZone zone("Europe/Berlin");
  using namespace std::chrono;
  const WorkingHours office{"09:00", "17:00"};
  base::ManualClock winter{base::SystemTime{sys_days{year{2026} / March / 28}} + hours(15) + minutes(30)};
  base::ManualClock summer{base::SystemTime{sys_days{year{2026} / March / 30}} + hours(15) + minutes(30)};
  EXPECT_TRUE(delivery_in_working_hours(true, office, winter));   // 16:30 CET
  EXPECT_FALSE(delivery_in_working_hours(true, office, summer));  // 17:30 CEST
}

TEST_F(Delivering, TheOwnersWorkingHoursAreReadAsStored) {
  const std::pair<std::string, std::optional<WorkingHours>> cases[] = {
      {R"({"workingHours":{"start":"9:00","end":"17:30"}})", WorkingHours{"9:00", "17:30"}},
      {R"({"workingHours":{"start":9,"end":"17:30"}})", std::nullopt},
      {R"({"workingHours":{"start":"9:00"}})", std::nullopt},
      {R"({"workingHours":"9-5"})", std::nullopt},
      {R"(not json)", std::nullopt},
  };
  EXPECT_EQ(storage::read_working_hours(*storage_), std::nullopt);
  for (const auto& [profile, hours] : cases) {
    set_profile(profile);
    EXPECT_EQ(storage::read_working_hours(*storage_), hours) << profile;
  }
}

TEST(ScheduleEvents, KeysInTheirOrder) {
  EXPECT_EQ(schedule_event_json(RunStarted{"s1", "r1"}), R"({"kind":"runStarted","scheduleId":"s1","run_id":"r1"})");
  EXPECT_EQ(schedule_event_json(RunFinished{"s1", "r1", "done"}),
            R"({"kind":"runFinished","scheduleId":"s1","run_id":"r1","status":"done"})");
  EXPECT_EQ(schedule_event_json(SchedulesMutated{}), R"({"kind":"mutated"})");
}

}  // namespace
}  // namespace vantlecor::scheduler::test
