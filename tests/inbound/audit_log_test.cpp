// The daily retention sweep on a manual clock: a pass at start and every 24 hours, only while
// a vault is mounted, its outcome lines, and the screenshot step after it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "base/clock.h"
#include "base/task.h"
#include "inbound/audit_log.h"
#include "storage/content_test_support.h"
#include "support/log_capture.h"

namespace vantlecor::inbound {
namespace {

using std::chrono::seconds;

class RetentionSweep : public storage::test::VaultTest {
 protected:
  RetentionSweepSteps steps() {
    return {
        .storage = [this] { return mounted_.load() ? storage_ : nullptr; },
        .attribution = [this]() -> std::shared_ptr<storage::ProjectTimeAttribution> {
          if (attribution_fails_) throw std::runtime_error("task panicked");
          return nullptr;
        },
        .screenshot_step = [this]() -> std::optional<base::Result<std::uint64_t>> {
          ++screenshot_passes_;
          if (screenshot_throws_) throw std::runtime_error("sweep panicked");
          return screenshot_outcome_;
        },
    };
  }

  void add_expired_rows() {
    exec(
        "INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, "
        "detectors_evaluated_json, detectors_fired_json, created_at) "
        "VALUES ('2025-01-01T00:00:00+00:00', 'a', 'w', 'chat', 's', '[]', '[]', 'x')");
    exec(
        "INSERT INTO app_focus_sessions (app_name, gained_at, lost_at) "
        "VALUES ('a', '2025-01-01T00:00:00+00:00', '2025-01-01T00:01:00+00:00')");
  }

  std::vector<vantlecor::test::CapturedEvent> sweep_lines() const {
    std::vector<vantlecor::test::CapturedEvent> out;
    for (auto& e : logs_.events())
      if (e.target == kAuditLogTarget) out.push_back(e);
    return out;
  }

  vantlecor::test::LogCapture logs_;
  base::ManualClock clock_;
  std::atomic<bool> mounted_{true};
  std::atomic<bool> attribution_fails_{false};
  std::atomic<int> screenshot_passes_{0};
  std::optional<base::Result<std::uint64_t>> screenshot_outcome_;  // none: no frames to look after
  bool screenshot_throws_ = false;
};

TEST_F(RetentionSweep, RunsAtStartThenEveryDayAndLogsOnlyWhatItDeleted) {
  add_expired_rows();
  base::OwnedTask task("retention",
                       [this, s = steps()](std::stop_token stop) { retention_sweep_loop(s, clock_, stop); });
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  auto lines = sweep_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "screen_audit_log TTL eviction complete");
  EXPECT_EQ(lines[0].fields, (std::map<std::string, std::string>{{"deleted", "1"}, {"retention_days", "30"}}));
  EXPECT_EQ(lines[1].message, "app_focus_sessions TTL eviction complete");
  EXPECT_EQ(lines[1].fields, (std::map<std::string, std::string>{{"deleted", "1"}, {"retention_days", "90"}}));
  EXPECT_EQ(screenshot_passes_.load(), 1);

  clock_.advance(seconds(86'399));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(screenshot_passes_.load(), 1);
  clock_.advance(seconds(1));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(screenshot_passes_.load(), 2);
  EXPECT_EQ(sweep_lines().size(), 2u);  // nothing left to delete: no new lines

  // Without a mounted vault a cycle does nothing at all.
  mounted_ = false;
  add_expired_rows();
  clock_.advance(seconds(86'400));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(screenshot_passes_.load(), 2);
  EXPECT_EQ(number("SELECT COUNT(*) FROM screen_audit_log"), 1);
  task.stop();
  EXPECT_FALSE(task.running());
}

TEST_F(RetentionSweep, EvictionErrorsAreLoggedAndTheScreenshotStepStillRuns) {
  storage_->writer.poison();
  retention_sweep_pass(steps(), clock_);
  const auto lines = sweep_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "screen_audit_log TTL eviction failed");
  EXPECT_EQ(lines[0].level, log::Level::Warn);
  EXPECT_EQ(lines[0].fields.at("error"), "lock poisoned: poisoned lock: another task failed inside");
  EXPECT_EQ(lines[1].message, "app_focus_sessions TTL eviction failed");
  EXPECT_EQ(screenshot_passes_.load(), 1);
}

TEST_F(RetentionSweep, APassThatFailsToRunEndsTheCycleBeforeTheScreenshotStep) {
  attribution_fails_ = true;
  retention_sweep_pass(steps(), clock_);
  const auto lines = sweep_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "vault TTL sweep join error");
  EXPECT_EQ(lines[0].fields.at("error"), "task panicked");
  EXPECT_EQ(screenshot_passes_.load(), 0);
}

TEST_F(RetentionSweep, TheScreenFrameSweepLogsItsCountItsErrorOrItsJoinError) {
  struct Case {
    std::optional<base::Result<std::uint64_t>> outcome;
    bool throws;
    std::string message, field, value;
  };
  const Case cases[] = {
      {std::nullopt, false, "", "", ""},
      {base::Result<std::uint64_t>(0), false, "screen frame retention sweep complete", "deleted", "0"},
      {base::Result<std::uint64_t>(7), false, "screen frame retention sweep complete", "deleted", "7"},
      {base::Result<std::uint64_t>(base::fail(base::Error::wrap("sum frame bytes", base::Error("disk I/O error")))),
       false, "screen frame retention sweep failed", "error", "sum frame bytes: disk I/O error"},
      {std::nullopt, true, "screen frame retention sweep join error", "error", "sweep panicked"},
  };
  for (const Case& c : cases) {
    logs_.clear();
    screenshot_outcome_ = c.outcome;
    screenshot_throws_ = c.throws;
    retention_sweep_pass(steps(), clock_);
    const auto lines = sweep_lines();
    if (c.message.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.message;
    EXPECT_EQ(lines[0].message, c.message);
    EXPECT_EQ(lines[0].fields.at(c.field), c.value);
  }
}

}  // namespace
}  // namespace vantlecor::inbound
