// The capture loop's per-application memory: change detection with clock times masked, the
// breaker's states (trip, slow line, frozen, hopeless, suppression end) and the cool-down.
#include "capture_loop/circuit_breaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace vantlecor::capture_loop {
namespace {

using capture::CaptureDepth;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::string_view kTrip = "circuit breaker tripped — suppressing captures for this app for 10 minutes";
constexpr std::string_view kSlow = "slow capture (>=1.5s); breaker may trip if pattern continues";
constexpr std::string_view kFrozen =
    "circuit breaker: app repeatedly froze capture (likely a Qt/STA accessibility deadlock) — permanently suppressing "
    "captures for this app this session";
constexpr std::string_view kHopeless =
    "circuit breaker: app timed out even on landmark-only skeleton reads — no further UIA contact this session";

// An instant well past the clock's origin, so every rule that looks back has room.
const base::SteadyTime kT0 = base::SteadyTime{} + std::chrono::hours(1);

storage::ContentItem item(std::optional<std::string> title, std::string text) {
  storage::ContentItem i;
  i.title = std::move(title);
  i.text_content = std::move(text);
  return i;
}

TEST(CaptureChangeDetection, ClockTimesAreMaskedAndOtherChangesAreNot) {
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"Standup at 10:41", "Standup at 10:42", true},
      {"Standup at 10:41 PM", "Standup at 10:42 PM", true},
      {"at 9:05", "at 21:05PM", true},
      {"at 09:05:59", "at 9:05 pm", true},
      {"at 24:00", "at 23:00", false},  // 24:00 is not a clock time
      {"at 9:5", "at 9:6", false},
      {"Standup at 10:41", "Standup at 10:41!", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_hash_masking_clock_times(c.a) == text_hash_masking_clock_times(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(CaptureChangeDetection, DedupByTitleWithTheScreenshotUpgradeAndExpiry) {
  CaptureGuard guard;
  EXPECT_FALSE(guard.dedup(item("Inbox", "mail at 10:41"), false, kT0));
  EXPECT_TRUE(guard.dedup(item("Inbox", "mail at 10:42"), false, kT0 + seconds(10)));
  // The first had no screenshot: one that qualifies passes once, then it is a duplicate.
  EXPECT_FALSE(guard.dedup(item("Inbox", "mail at 10:43"), true, kT0 + seconds(20)));
  EXPECT_TRUE(guard.dedup(item("Inbox", "mail at 10:44"), true, kT0 + seconds(30)));
  EXPECT_TRUE(guard.dedup(item("Inbox", "mail at 10:44"), false, kT0 + seconds(30)));
  // Items without a title are never duplicates and leave no record.
  EXPECT_FALSE(guard.dedup(item(std::nullopt, "same"), false, kT0));
  EXPECT_FALSE(guard.dedup(item(std::nullopt, "same"), false, kT0));
  EXPECT_EQ(guard.dedup_size(), 1u);
  // A duplicate does not refresh the record: it expires 600 s after the capture that wrote it.
  guard.dedup_expire(kT0 + seconds(20) + seconds(599));
  EXPECT_EQ(guard.dedup_size(), 1u);
  guard.dedup_expire(kT0 + seconds(20) + seconds(600));
  EXPECT_EQ(guard.dedup_size(), 0u);
  EXPECT_FALSE(guard.dedup(item("Inbox", "mail at 10:44"), true, kT0 + seconds(700)));
}

TEST(CaptureChangeDetection, RedactionCleanNeedsEveryCountToBeTheIntegerZero) {
  struct Case {
    const char* metadata;
    bool clean;
  };
  const Case cases[] = {
      {R"({"redaction_counts":{}})", true},
      {R"({"redaction_counts":{"cc":0,"ssn":0}})", true},
      {R"({"redaction_counts":{"cc":0,"ssn":1}})", false},
      {R"({"redaction_counts":{"cc":0.0}})", false},
      {R"({"redaction_counts":{"cc":"0"}})", false},
      {R"({"redaction_counts":{"cc":null}})", false},
      {R"({"redaction_counts":{"cc":-1}})", false},
      {R"({"redaction_counts":[0]})", false},
      {R"({"latency_ms":3})", false},
      {R"([1])", false},
  };
  for (const auto& c : cases) {
    storage::ContentItem i;
    i.source_metadata = base::Json::parse(c.metadata);
    EXPECT_EQ(redaction_clean(i), c.clean) << c.metadata;
  }
}

TEST(CircuitBreaker, TwoSlowLatenciesAmongTheLastThreeTrip) {
  struct Case {
    std::vector<std::uint64_t> latencies;
    bool trips;
  };
  const Case cases[] = {
      {{1600, 200, 1700}, true},
      {{1600, 200, 300, 1700}, false},  // the window holds 200, 300, 1700
      {{1500, 1500, 1500}, false},      // exactly 1500 ms is slow in the log only
      {{1501, 1501}, true},
  };
  for (const auto& c : cases) {
    test::LogCapture logs;
    CaptureGuard guard;
    for (const std::uint64_t l : c.latencies) guard.record_outcome("app", CaptureDepth::Full, false, l, false, kT0);
    EXPECT_EQ(guard.circuit_breaker_remaining("app", kT0).has_value(), c.trips) << c.latencies.size();
    EXPECT_EQ(logs.count(kTrip), c.trips ? 1 : 0);
    if (c.trips) {
      const auto trip = logs.find(kTrip);
      EXPECT_EQ(trip->level, log::Level::Warn);
      EXPECT_EQ(trip->fields.at("timed_out"), "false");
      EXPECT_EQ(trip->fields.at("cooldown_secs"), "600");
    }
  }
  test::LogCapture logs;
  CaptureGuard guard;
  guard.record_outcome("app", CaptureDepth::Full, false, 1500, false, kT0);
  guard.record_outcome("app", CaptureDepth::Full, false, 1499, false, kT0);
  EXPECT_EQ(logs.count(kSlow), 1);
  EXPECT_EQ(logs.find(kSlow)->fields.at("latency_ms"), "1500");
}

TEST(CircuitBreaker, TimeoutsSuppressThenFreezeExceptChromiumWindows) {
  test::LogCapture logs;
  CaptureGuard guard;
  guard.record_outcome("qtapp", CaptureDepth::Full, true, 3000, false, kT0);
  EXPECT_EQ(guard.circuit_breaker_remaining("qtapp", kT0 + seconds(1)), seconds(599));
  EXPECT_EQ(logs.find(kTrip)->fields.at("timed_out"), "true");
  // The suppression ends; the next full-depth timeout, whenever it comes, freezes.
  guard.prune_suppressions(kT0 + seconds(600));
  EXPECT_FALSE(guard.circuit_breaker_remaining("qtapp", kT0 + seconds(600)));
  guard.record_outcome("qtapp", CaptureDepth::Full, true, 3000, false, kT0 + seconds(5000));
  EXPECT_TRUE(guard.frozen("qtapp"));
  EXPECT_EQ(guard.circuit_breaker_remaining("qtapp", kT0 + std::chrono::hours(100)), kPermanentAnswer);
  EXPECT_EQ(logs.count(kFrozen), 1);
  EXPECT_EQ(logs.count(kTrip), 1);

  for (int i = 0; i < 5; ++i) {
    guard.record_outcome("browser", CaptureDepth::Full, true, 5000, true, kT0 + seconds(700 * i));
  }
  EXPECT_FALSE(guard.frozen("browser"));
  EXPECT_EQ(guard.circuit_breaker_remaining("browser", kT0 + seconds(2800)), seconds(600));
}

TEST(CircuitBreaker, TheSecondSkeletonTimeoutIsFinal) {
  test::LogCapture logs;
  CaptureGuard guard;
  guard.record_outcome("slow", CaptureDepth::Skeleton, false, 9000, false, kT0);  // no effect
  guard.record_outcome("slow", CaptureDepth::Skeleton, true, 2000, false, kT0);
  EXPECT_FALSE(guard.skeleton_hopeless("slow"));
  EXPECT_EQ(logs.count(kHopeless), 0);
  guard.record_outcome("slow", CaptureDepth::Skeleton, true, 2000, false, kT0);
  guard.record_outcome("slow", CaptureDepth::Skeleton, true, 2000, false, kT0);
  EXPECT_TRUE(guard.skeleton_hopeless("slow"));
  EXPECT_EQ(logs.count(kHopeless), 1);
  EXPECT_EQ(guard.latency_windows_size(), 0u);
}

TEST(CircuitBreaker, ATripEvictsOneWindowOnceSixtyFiveAppsAreKept) {
  CaptureGuard guard;
  for (int i = 0; i < 70; ++i)
    guard.record_outcome("app" + std::to_string(i), CaptureDepth::Full, false, 10, false, kT0);
  ASSERT_EQ(guard.latency_windows_size(), 70u);
  guard.record_outcome("app0", CaptureDepth::Full, false, 1600, false, kT0);
  guard.record_outcome("app0", CaptureDepth::Full, false, 1600, false, kT0);
  EXPECT_EQ(guard.latency_windows_size(), 69u);
}

TEST(CaptureCooldown, AttemptsOfOneAppAreFifteenSecondsApart) {
  CaptureGuard guard;
  EXPECT_FALSE(guard.cooldown_remaining("app", kT0));
  guard.note_attempt("app", kT0);
  EXPECT_EQ(guard.cooldown_remaining("app", kT0 + milliseconds(14'900)), milliseconds(100));
  EXPECT_FALSE(guard.cooldown_remaining("app", kT0 + seconds(15)));
  EXPECT_FALSE(guard.cooldown_remaining("other", kT0 + seconds(1)));
  // Entries older than 30 s go at the next attempt.
  guard.note_attempt("other", kT0 + seconds(31));
  EXPECT_EQ(guard.attempts_size(), 1u);
  // Near the clock's origin nothing is dropped.
  CaptureGuard early;
  early.note_attempt("a", base::SteadyTime{});
  early.note_attempt("b", base::SteadyTime{} + seconds(29));
  EXPECT_EQ(early.attempts_size(), 2u);
}

}  // namespace
}  // namespace vantlecor::capture_loop
