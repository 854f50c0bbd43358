#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/hash.h"
#include "base/poison_lock.h"
#include "storage/clock_times.h"
#include "storage/errors.h"

namespace vantlecor::storage {
namespace {

struct MaskCase {
  const char* text;
  const char* masked;
};

TEST(ClockTimeMask, MasksClockTimesAtWordBoundariesOnly) {
  const MaskCase cases[] = {
      {"7:05 pm", "<t>"},
      {"07:05:09PM", "<t>"},
      {"9:30 AM", "<t>"},
      {"14:05", "<t>"},
      {"14:05:59", "<t>"},
      {"9:30am", "<t>"},
      {"0:00", "<t>"},
      {"23:59", "<t>"},
      {"Meeting at 9:30 AM today", "Meeting at <t> today"},
      {"from 9:00 to 10:30 pm.", "from <t> to <t>."},
      {"(12:00)", "(<t>)"},
      // Not clock times: hour or minutes out of range, a marker cut short, glued digits or letters.
      {"24:00", "24:00"},
      {"10:61", "10:61"},
      {"10:30a", "10:30a"},
      {"12:345", "12:345"},
      {"123:45", "123:45"},
      {"a9:30", "a9:30"},
      {"9:30x", "9:30x"},
      {"9:5", "9:5"},
      // Unicode digits and white space.
      {"\u0669:30", "<t>"},          // an Arabic-Indic nine as the hour
      {"7:05\u00a0pm", "<t>"},       // no-break space before the marker
      {"7:05\u2003PM", "<t>"},       // em space
      {"\u00e99:30", "\u00e99:30"},  // glued to a non-ASCII letter
      {"caf\u00e9 9:30 \u00e9t\u00e9", "caf\u00e9 <t> \u00e9t\u00e9"},
      // Bytes that are not UTF-8 pass through unchanged around a match.
      {"\xff 9:30 \xfe", "\xff <t> \xfe"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mask_clock_times(c.text), c.masked);
  }
}

TEST(ClockTimeMask, TextsDifferingOnlyInClockTimesShareTheirDedupHash) {
  EXPECT_EQ(dedup_hash("Meeting at 9:30 AM"), dedup_hash("Meeting at 9:41 AM"));
  EXPECT_EQ(dedup_hash("Updated 9:41"), base::sha256_hex("Updated <t>"));
  EXPECT_NE(dedup_hash("Updated 9:41"), dedup_hash("Updated 9:41!"));
  EXPECT_EQ(dedup_hash("Updated 9:41").size(), 64u);
}

TEST(ClockTimeMask, ConcurrentFirstUsersAgree) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { results[i] = mask_clock_times("at 9:30 and 10:45:01 pm"); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "at <t> and <t>");
}

TEST(StorageErrors, PoisonedLockGivesAnErrorAndReleasesTheLock) {
  base::Poisonable<int> value(0);
  value.poison();
  auto guard = value.lock();
  ASSERT_TRUE(guard.poisoned());
  const base::Error e = lock_poisoned_error(std::move(guard));
  EXPECT_EQ(e.message, "lock poisoned: poisoned lock: another task failed inside");
  auto again = value.try_lock();
  ASSERT_TRUE(again.has_value()) << "the lock was not released";
  EXPECT_TRUE(again->poisoned());
}

TEST(StorageErrors, InvalidUuidRowKeepsTheParseErrorAsCause) {
  auto parsed = parse_uuid_text("not-a-uuid");
  ASSERT_FALSE(parsed);
  const base::Error e = invalid_uuid_row_error(parsed.error());
  EXPECT_EQ(e.message, "invalid UUID in existing row");
  ASSERT_NE(e.cause, nullptr);
  EXPECT_EQ(e.cause->message, parsed.error().message);
}

TEST(StorageErrors, UuidTextIsNormalisedToLowercaseHyphenated) {
  const std::string canonical = "0190f5a2-7c1e-7a3b-9c4d-5e6f708192a3";
  EXPECT_EQ(parse_uuid_text(canonical).value_or(""), canonical);
  EXPECT_EQ(parse_uuid_text("0190F5A2-7C1E-7A3B-9C4D-5E6F708192A3").value_or(""), canonical);
  EXPECT_EQ(parse_uuid_text("0190f5a27c1e7a3b9c4d5e6f708192a3").value_or(""), canonical);
  for (const char* bad : {"", "0190f5a2-7c1e-7a3b-9c4d-5e6f708192a", "0190f5a2x7c1e-7a3b-9c4d-5e6f708192a3",
                          "0190f5a27c1e7a3b9c4d5e6f708192ag"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_uuid_text(bad));
  }
}

}  // namespace
}  // namespace vantlecor::storage

namespace vantlecor::storage {
namespace {

// The quick path for ASCII decisions must mask exactly as the regular expression engine does,
// including where it has to hand a text over (digits, spaces and marks of other scripts).
TEST(ClockTimeMask, TheQuickPathAgreesWithTheEngineOnRandomTexts) {
  const std::vector<std::string> pieces = {"0",  "1",  "2",  "3",  "5",  "6",  "9",      ":",      ":",      " ",
                                           "\t", "\v", "a",  "A",  "p",  "P",  "m",      "M",      "_",      "x",
                                           "-",  ".",  "\n", "12", "23", "59", "\u00e9", "\u0663", "\u0301", "\u00a0"};
  std::mt19937 rng(20261217);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 14);
    // Most texts stay ASCII, so both paths are exercised.
    const std::size_t alphabet = round % 4 == 0 ? pieces.size() : pieces.size() - 4;
    for (int i = 0; i < n; ++i) text += pieces[rng() % alphabet];
    ASSERT_EQ(mask_clock_times(text), mask_clock_times_by_engine(text)) << text;
  }
  for (const char* text : {"9:05 am", "12:30PM.", "1:2:34", "12:34:56", "24:00", "09:05:59 pm", "x9:05", "9:05x",
                           "9:05\u00a0pm", "\u0663:45", "10:4\u0665", "10:45\u0301", "a 23:59:59\vPM b"}) {
    EXPECT_EQ(mask_clock_times(text), mask_clock_times_by_engine(text)) << text;
  }
}

}  // namespace
}  // namespace vantlecor::storage
