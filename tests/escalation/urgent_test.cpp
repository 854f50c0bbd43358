// Urgent messages: who the toast names, what is too old to interrupt, one cascade at a time,
// and a cascade that ends badly still letting the next one start.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/time.h"
#include "escalation/urgent.h"
#include "shell/headless_shell.h"
#include "support/log_capture.h"

namespace vantlecor::escalation {
namespace {

struct NoPages final : shell::PageHost {
  std::string open_page(std::string_view, std::string_view) override { return "http://127.0.0.1/"; }
  void close_page(std::string_view) override {}
  void push_event(std::string_view, std::string_view, const std::string&) override {}
};

// A cascade that records its payloads and ends as told: success, an error or a throw.
class RecordingCascade final : public EscalationCascade {
 public:
  enum class End { Ok, Fail, Throw };
  End end = End::Ok;
  std::vector<CascadePayload> runs;
  base::Status run(const CascadePayload& payload) override {
    runs.push_back(payload);
    if (end == End::Throw) throw std::runtime_error("call provider exploded");
    if (end == End::Fail) return base::fail("sms endpoint refused");
    return {};
  }
};

class UrgentTest : public ::testing::Test {
 protected:
  UrgentContext context(bool with_cascade = true) {
    return {.shell = &shell_,
            .cascade = with_cascade ? cascade_ : nullptr,
            .spawn = [this](std::function<void()> task) { spawned_.push_back(std::move(task)); },
            .clock = &clock_,
            .in_flight = &flag_};
  }
  UrgentMessage message(std::int64_t level, std::string received_at = "2026-03-10T11:50:00Z") {
    return {.server_id = "m-" + std::to_string(level),
            .level = level,
            .sender = "\"Ann Lee\" <ann@firm.com>",
            .subject = "  Wire transfer  ",
            .body = "  Please call me now.  ",
            .received_at = std::move(received_at)};
  }
  // Runs the cascades started so far, as the task runner would.
  void run_spawned() {
    auto tasks = std::move(spawned_);
    spawned_.clear();
    for (auto& t : tasks) t();
  }

  NoPages pages_;
  shell::HeadlessShell shell_{pages_};
  base::ManualClock clock_{*base::parse_rfc3339("2026-03-10T12:00:00Z")};
  std::shared_ptr<RecordingCascade> cascade_ = std::make_shared<RecordingCascade>();
  std::vector<std::function<void()>> spawned_;
  std::atomic<bool> flag_{false};
};

TEST(SenderDisplay, ShowsTheNameOrTheBareAddress) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"\"Ann Lee\" <ann@firm.com>", "Ann Lee"},
      {"  Ann Lee   <ann@firm.com> ", "Ann Lee"},
      {"<ann@firm.com>", "ann@firm.com"},
      {"  <<ann@firm.com>> ", "ann@firm.com"},
      {"\"\" <x@y.com>", ""},
      {"ann@firm.com", "ann@firm.com"},
      {"Ann \"The Boss\" Lee <a@b.com>", "Ann \"The Boss\" Lee"},
      {"\"Quoted\"", "\"Quoted\""},
      {"", ""},
  };
  for (const auto& [sender, display] : cases) EXPECT_EQ(sender_display(sender), display) << sender;
}

TEST_F(UrgentTest, ToastTitlesNameTheLevelAndTheSender) {
  EXPECT_EQ(escalate_urgent_message(context(), message(4)), UrgentOutcome::Toasted);
  auto no_subject = message(5);
  no_subject.subject = "   ";
  no_subject.sender = "<boss@firm.com>";
  EXPECT_EQ(escalate_urgent_message(context(), no_subject), UrgentOutcome::CascadeStarted);
  const auto shown = shell_.notifications();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Important \u2014 Ann Lee");
  EXPECT_EQ(shown[0].body, "Wire transfer");
  EXPECT_EQ(shown[1].title, "Urgent \u2014 boss@firm.com");
  EXPECT_EQ(shown[1].body, "(no subject)");
  ASSERT_EQ(spawned_.size(), 1u);
  run_spawned();
  ASSERT_EQ(cascade_->runs.size(), 1u);
  EXPECT_EQ(cascade_->runs[0], (CascadePayload{.server_id = "m-5",
                                               .summary = "From boss@firm.com: (no subject)",
                                               .body_excerpt = "Please call me now."}));
}

TEST_F(UrgentTest, OldOrUnreadableTimesRaiseNothingAndTheFutureIsFresh) {
  struct Case {
    const char* received_at;
    UrgentOutcome outcome;
  };
  const std::vector<Case> cases{
      {"2026-03-10T11:29:00Z", UrgentOutcome::Historical},      // 31 minutes
      {"2026-03-10T11:29:59.999Z", UrgentOutcome::Historical},  // just past 30 minutes
      {"2026-03-10T11:30:00Z", UrgentOutcome::Toasted},         // exactly 30 minutes
      {"yesterday", UrgentOutcome::Historical},
      {"", UrgentOutcome::Historical},
      {"2026-03-10T15:00:00+02:00", UrgentOutcome::Toasted},  // 13:00 UTC, in the future
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escalate_urgent_message(context(), message(4, c.received_at)), c.outcome) << c.received_at;
  }
  EXPECT_EQ(shell_.notifications().size(), 2u);
  EXPECT_EQ(escalate_urgent_message(context(), message(5, "2026-03-10T11:00:00Z")), UrgentOutcome::Historical);
  EXPECT_TRUE(spawned_.empty());
  EXPECT_FALSE(flag_.load());
}

TEST_F(UrgentTest, ASecondUrgentMessageJoinsTheRunningCascade) {
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(escalate_urgent_message(context(), message(5)), UrgentOutcome::CascadeStarted);
  EXPECT_TRUE(flag_.load());
  EXPECT_EQ(escalate_urgent_message(context(), message(5)), UrgentOutcome::Coalesced);
  EXPECT_EQ(shell_.notifications().size(), 2u);  // both toasts
  EXPECT_EQ(spawned_.size(), 1u);
  bool coalesced_line = false;
  for (const auto& e : logs.events()) {
    coalesced_line |= e.target == "escalation" && e.level == log::Level::Info &&
                      e.message == "cascade already in flight — coalescing this urgent message into it" &&
                      e.fields.at("server_id") == "m-5";
  }
  EXPECT_TRUE(coalesced_line);
  run_spawned();
  EXPECT_FALSE(flag_.load());
  EXPECT_EQ(escalate_urgent_message(context(), message(5)), UrgentOutcome::CascadeStarted);
}

TEST_F(UrgentTest, TheFlagIsClearedHoweverTheCascadeEnds) {
  for (auto end : {RecordingCascade::End::Fail, RecordingCascade::End::Throw, RecordingCascade::End::Ok}) {
    vantlecor::test::LogCapture logs;
    cascade_->end = end;
    ASSERT_EQ(escalate_urgent_message(context(), message(5)), UrgentOutcome::CascadeStarted);
    run_spawned();
    EXPECT_FALSE(flag_.load()) << static_cast<int>(end);
    if (end != RecordingCascade::End::Ok) {
      EXPECT_EQ(logs.messages("escalation"), std::vector<std::string>{"escalation cascade failed"});
    }
  }
  EXPECT_EQ(cascade_->runs.size(), 3u);
}

TEST_F(UrgentTest, WithoutACascadeLevelFiveIsAToastAlone) {
  EXPECT_EQ(escalate_urgent_message(context(false), message(5)), UrgentOutcome::Toasted);
  EXPECT_EQ(shell_.notifications().size(), 1u);
  EXPECT_TRUE(spawned_.empty());
  EXPECT_FALSE(flag_.load());
}

TEST_F(UrgentTest, AFailedToastIsLoggedAndTheCascadeStillStarts) {
  vantlecor::test::LogCapture logs;
  shell_.inject_faults({.notify = true});
  EXPECT_EQ(escalate_urgent_message(context(), message(5)), UrgentOutcome::CascadeStarted);
  std::vector<std::string> warned;
  for (const auto& e : logs.events()) {
    if (e.level == log::Level::Warn) warned.push_back(e.message);
  }
  EXPECT_EQ(warned, std::vector<std::string>{"urgent toast failed"});
  EXPECT_EQ(spawned_.size(), 1u);
}

}  // namespace
}  // namespace vantlecor::escalation
