// The record of exhausted cloud quotas on a manual clock: what is announced, when, and what
// the tray is told.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "tier_limit/tier_limit.h"

namespace vantlecor::tier_limit {
namespace {

using std::chrono::minutes;

class RecordingHost final : public TierLimitHost {
 public:
  void emit_to_all(std::string_view event, const base::Json& payload) override {
    calls.push_back(std::string(event) + " " + payload.at("metric").get<std::string>());
  }
  void set_cloud_limit(bool reached) override { calls.push_back(reached ? "tray on" : "tray off"); }
  std::vector<std::string> take() { return std::exchange(calls, {}); }
  std::vector<std::string> calls;
};

class TierLimitsTest : public ::testing::Test {
 protected:
  TierLimitsTest() { limits.install(host); }
  int reached_lines() { return logs.count("cloud tier limit reached — falling back to on-device"); }

  base::ManualClock clock;
  TierLimits limits{clock};
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  test::LogCapture logs;
};

TEST_F(TierLimitsTest, ARefusalIsAnnouncedOnceThenEveryHalfHour) {
  limits.reached("DesktopInference");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"tier-limit-reached DesktopInference", "tray on"}));
  EXPECT_EQ(reached_lines(), 1);
  EXPECT_EQ(logs.find("cloud tier limit reached — falling back to on-device")->fields.at("metric"), "DesktopInference");

  clock.advance(minutes(10));
  limits.reached("DesktopInference");
  EXPECT_TRUE(host->take().empty());
  EXPECT_EQ(reached_lines(), 1);

  clock.advance(minutes(20));  // 30 minutes after the announcement: again, the tray untouched
  limits.reached("DesktopInference");
  EXPECT_EQ(host->take(), std::vector<std::string>{"tier-limit-reached DesktopInference"});
  EXPECT_EQ(reached_lines(), 2);
}

TEST_F(TierLimitsTest, TheTrayKeepsTheFlagWhileAnyMetricIsExhausted) {
  limits.reached("DesktopInference");
  limits.reached("CloudDictation");
  host->take();
  limits.cleared("DesktopInference");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"tier-limit-cleared DesktopInference", "tray on"}));
  limits.cleared("CloudDictation");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"tier-limit-cleared CloudDictation", "tray off"}));
  limits.cleared("CloudDictation");  // never exhausted now: nothing at all
  limits.cleared("QuilloraDrafts");
  EXPECT_TRUE(host->take().empty());
}

TEST_F(TierLimitsTest, AClearedMetricIsAnnouncedAgainAtOnce) {
  limits.reached("DesktopInference");
  limits.cleared("DesktopInference");
  host->take();
  clock.advance(minutes(1));
  limits.reached("DesktopInference");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"tier-limit-reached DesktopInference", "tray on"}));
}

TEST(TierLimitsWithoutHost, ReportsBeforeTheHandleChangeNothing) {
  base::ManualClock clock;
  TierLimits limits(clock);
  limits.reached("DesktopInference");  // not remembered
  auto host = std::make_shared<RecordingHost>();
  limits.install(host);
  limits.cleared("DesktopInference");
  EXPECT_TRUE(host->calls.empty());
  limits.install(std::make_shared<RecordingHost>());  // the first host stays
  limits.reached("DesktopInference");
  EXPECT_EQ(host->take(), (std::vector<std::string>{"tier-limit-reached DesktopInference", "tray on"}));
}

}  // namespace
}  // namespace vantlecor::tier_limit
