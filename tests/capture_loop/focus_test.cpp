// Focus sessions: the ten-second minimum, heartbeats with the idle take-back, the media
// threshold, lock-screen and remote-desktop applications, the domain split, the stored form
// and the break reminder.
#include "capture_loop/focus.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/time.h"
#include "storage/content_items.h"

namespace vantlecor::capture_loop {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

class Focus : public ::testing::Test {
 protected:
  Now at(base::Nanos offset) const { return {start_utc + offset, start_steady + offset}; }
  // Heartbeats every 15 s over `span` with the given idle time, from `from`.
  void beat(base::Nanos from, base::Nanos span, std::uint64_t idle_ms) {
    for (base::Nanos t = from + seconds(15); t <= from + span; t += seconds(15)) {
      (void)tracker.heartbeat(at(t).steady, idle_ms);
    }
  }
  const base::SystemTime start_utc = base::SystemTime{} + std::chrono::hours(24 * 365 * 56);
  const base::SteadyTime start_steady = base::SteadyTime{} + std::chrono::hours(2);
  FocusTracker tracker;
};

TEST_F(Focus, SwitchingStoresOnlySessionsWithTenSecondsOfActivity) {
  EXPECT_FALSE(tracker.note_foreground("code", "a.cpp", at({}), 0));
  EXPECT_FALSE(tracker.note_foreground("firefox", "News", at(seconds(9)), 0));  // 9 s: nothing stored
  const auto closed = tracker.note_foreground("code", "b.cpp", at(seconds(19)), 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->app_name, "firefox");
  EXPECT_EQ(closed->active_seconds, 10u);
  EXPECT_EQ(closed->gained_at, at(seconds(9)).utc);
  EXPECT_EQ(closed->lost_at, at(seconds(19)).utc);
}

TEST_F(Focus, WindowsOfOneApplicationShareASessionWithTheLastTitle) {
  (void)tracker.note_foreground("code", "a.cpp", at({}), 0);
  EXPECT_FALSE(tracker.note_foreground("code", "b.cpp", at(seconds(30)), 0));
  const auto closed = tracker.close(at(seconds(60)), 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->window_title, "b.cpp");
  EXPECT_EQ(closed->active_seconds, 60u);
}

// A page the capture skipped as private or excluded leaves no title, neither now nor from
// later windows of the same application, until a capture of it is kept again; a domain split
// carries the withholding over, another application is not touched.
TEST_F(Focus, AWithheldTitleStaysEmptyUntilAKeptCaptureOfTheApplication) {
  (void)tracker.note_foreground("firefox", "Statement - mybank.example", at({}), 0);
  tracker.withhold_title("code");  // another application: nothing changes
  EXPECT_EQ(tracker.session()->window_title, "Statement - mybank.example");
  tracker.withhold_title("firefox");
  EXPECT_EQ(tracker.session()->window_title, "");
  EXPECT_FALSE(tracker.note_foreground("firefox", "Transfers - mybank.example", at(seconds(5)), 0));
  EXPECT_EQ(tracker.session()->window_title, "");
  (void)tracker.note_domain("firefox", "a.example", at(seconds(6)), 0);
  beat({}, seconds(30), 0);
  (void)tracker.note_domain("firefox", "b.example", at(seconds(31)), 0);  // splits
  EXPECT_EQ(tracker.session()->window_title, "");
  EXPECT_FALSE(tracker.note_foreground("firefox", "Still the bank", at(seconds(32)), 0));
  EXPECT_EQ(tracker.session()->window_title, "");
  tracker.release_title("firefox", "News");
  EXPECT_EQ(tracker.session()->window_title, "News");
  EXPECT_FALSE(tracker.note_foreground("firefox", "Weather", at(seconds(40)), 0));
  EXPECT_EQ(tracker.session()->window_title, "Weather");
  tracker.release_title("firefox", "Sport");  // nothing withheld: the foreground title stays
  EXPECT_EQ(tracker.session()->window_title, "Weather");
}

TEST_F(Focus, TheFirstIdleHeartbeatTakesBackTheIdleStretch) {
  (void)tracker.note_foreground("writer", "doc", at({}), 0);
  beat({}, minutes(10), 0);  // 10 minutes active
  EXPECT_EQ(tracker.session()->active_ms, 600'000u);
  beat(minutes(10), minutes(8), 300'000);  // idle past the threshold: 5 minutes go back once
  EXPECT_EQ(tracker.session()->active_ms, 300'000u + 0u);
  beat(minutes(18), minutes(1), 0);  // input resumes
  EXPECT_EQ(tracker.session()->active_ms, 360'000u);
  // An idle close does not add the time since the last heartbeat.
  const auto closed = tracker.close(at(minutes(20)), 400'000);
  EXPECT_EQ(closed->active_seconds, 360u);
}

TEST_F(Focus, MediaPlayersKeepCountingUpToFifteenIdleMinutes) {
  (void)tracker.note_foreground("VLC.exe", "film", at({}), 0);
  EXPECT_EQ(tracker.idle_threshold_ms(), 900'000u);
  beat({}, minutes(2), 800'000);
  EXPECT_EQ(tracker.session()->active_ms, 120'000u);
  (void)tracker.note_foreground("firefox", "x", at(minutes(2)), 0);
  EXPECT_EQ(tracker.idle_threshold_ms(), kBaseIdleThresholdMs);
}

TEST_F(Focus, LockScreenAndRemoteDesktopCloseAndOpenNothing) {
  for (const char* app : {"LockApp.exe", "mstsc.EXE", " lockapp "}) {
    FocusTracker t;
    (void)t.note_foreground("code", "a", at({}), 0);
    EXPECT_TRUE(t.note_foreground(app, "", at(seconds(30)), 0)) << app;
    EXPECT_FALSE(t.session()) << app;
    (void)t.note_foreground("code", "a", at(seconds(60)), 0);
    EXPECT_TRUE(t.session()) << app;
  }
}

TEST_F(Focus, ANewDomainSplitsTheSessionOnlyAfterFifteenActiveSeconds) {
  (void)tracker.note_foreground("firefox", "Tabs", at({}), 0);
  EXPECT_FALSE(tracker.note_domain("firefox", "a.example", at(seconds(1)), 0));
  EXPECT_FALSE(tracker.note_domain("chrome", "other.example", at(seconds(2)), 0));  // another app
  EXPECT_FALSE(tracker.note_domain("firefox", "", at(seconds(2)), 0));
  EXPECT_EQ(tracker.session()->domain, "a.example");
  beat({}, seconds(15), 0);
  EXPECT_FALSE(tracker.note_domain("firefox", "a.example", at(seconds(16)), 0));
  const auto closed = tracker.note_domain("firefox", "b.example", at(seconds(20)), 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->domain, "a.example");
  EXPECT_EQ(closed->active_seconds, 20u);
  EXPECT_EQ(tracker.session()->domain, "b.example");
  EXPECT_EQ(tracker.session()->window_title, "Tabs");
  EXPECT_EQ(tracker.session()->continuous_active_ms, 15'000u);  // carried over
  // Before 15 s of activity a new domain only replaces the old one.
  EXPECT_FALSE(tracker.note_domain("firefox", "c.example", at(seconds(25)), 0));
  EXPECT_EQ(tracker.session()->domain, "c.example");
}

TEST_F(Focus, StoredTimesUseThePlusZeroOffsetAndFractionsOnlyWhenNeeded) {
  ClosedFocusSession s{"code",
                       "t",
                       std::nullopt,
                       12,
                       *base::parse_rfc3339("2025-03-14T09:26:53Z"),
                       *base::parse_rfc3339("2025-03-14T09:27:05.120Z")};
  const auto row = focus_session_row(s);
  EXPECT_EQ(row.gained_at, "2025-03-14T09:26:53+00:00");
  EXPECT_EQ(row.lost_at, "2025-03-14T09:27:05.120+00:00");
  EXPECT_EQ(row.active_seconds, 12);
  EXPECT_FALSE(row.domain);
}

TEST_F(Focus, TheBreakReminderComesAfterThreeHoursAndEveryHalfHourAfter) {
  (void)tracker.note_foreground("Code.exe.exe", "main.cpp", at({}), 0);
  std::vector<std::pair<base::Nanos, BreakReminder>> reminders;
  for (base::Nanos t = seconds(15); t <= std::chrono::hours(4); t += seconds(15)) {
    if (auto r = tracker.heartbeat(at(t).steady, 0)) reminders.emplace_back(t, *r);
  }
  ASSERT_EQ(reminders.size(), 3u);
  EXPECT_EQ(reminders[0].first, std::chrono::hours(3));
  EXPECT_EQ(reminders[1].first, std::chrono::hours(3) + minutes(30));
  EXPECT_EQ(reminders[2].first, std::chrono::hours(4));
  EXPECT_EQ(reminders[0].second.active_secs, 10'800u);
  EXPECT_EQ(inbound::suggestion_payload_json(reminders[1].second.suggestion),
            R"({"detectorId":"wellness","instanceKey":"wellness:Code.exe.exe","title":"Time for a Break?",)"
            R"("subtitle":"You've been in Code for 3h 30m straight.","primaryAction":{"kind":"dismiss"},)"
            R"("primaryLabel":"Thanks!","ttlSeconds":30})");
  EXPECT_EQ(break_reminder("app", 59 * 60 * 1000 + 999).subtitle, "You've been in app for 59m straight.");
}

}  // namespace
}  // namespace vantlecor::capture_loop
