// What is new in a window: the byte delta with its character-boundary rule, the history's two
// caps, and the 24-hour detector de-duplication at its exact edge and at its entry cap.
#include "inbound/text_delta.h"

#include <gtest/gtest.h>

#include <string>

#include "inbound/dedup.h"

namespace vantlecor::inbound {
namespace {

struct TextDeltaCase {
  const char* name;
  std::optional<std::string> previous;
  std::string current;
  std::string delta;
  bool full;
};

TEST(TextDelta, TailsAndFullReplacements) {
  const TextDeltaCase cases[] = {
      {"first capture", std::nullopt, "Hello", "Hello", true},
      {"first capture, empty text", std::nullopt, "", "", true},
      {"appended", "Hello", "Hello world", " world", false},
      {"removed at the end", "Hello world", "Hello", "Hello", true},
      {"no common prefix", "abc", "xbc", "xbc", true},
      {"changed in the middle", "abXd", "abYd", "Yd", false},
      {"identical", "same", "same", "", false},
      {"current empty", "text", "", "", false},
      {"previous empty", "", "new", "new", true},
      // "é" is C3 A9 and "è" C3 A8: the shared byte C3 is not a whole character.
      {"prefix ends inside a character", "caf\xC3\xA9", "caf\xC3\xA8s", "\xC3\xA8s", false},
      {"inside the first character", "\xC3\xA9t\xC3\xA9", "\xC3\xA8te", "\xC3\xA8te", true},
      // A four-byte character (U+1F600 then U+1F601) differing in its last byte.
      {"inside a four-byte character", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x81!", "\xF0\x9F\x98\x81!", false},
  };
  for (const TextDeltaCase& c : cases) {
    std::optional<std::string_view> previous;
    if (c.previous) previous = *c.previous;
    const TextDelta delta = text_delta(previous, c.current);
    EXPECT_EQ(delta.text, c.delta) << c.name;
    EXPECT_EQ(delta.is_full, c.full) << c.name;
  }
}

TEST(TextDeltaHistory, EntryCapEvictsOneEntryAndItsWindowStartsOver) {
  TextDeltaHistory history;
  for (std::size_t i = 0; i < TextDeltaHistory::kMaxEntries; ++i) history.store("w" + std::to_string(i), "t");
  EXPECT_EQ(history.size(), TextDeltaHistory::kMaxEntries);
  history.store("one more", "t");
  EXPECT_EQ(history.size(), TextDeltaHistory::kMaxEntries);
  std::size_t missing = 0;
  for (std::size_t i = 0; i < TextDeltaHistory::kMaxEntries; ++i) {
    if (!history.find("w" + std::to_string(i))) ++missing;
  }
  if (history.find("one more")) {
    EXPECT_EQ(missing, 1U);
  } else {
    EXPECT_EQ(missing, 0U);  // the one just stored may be the one that goes
  }
}

TEST(TextDeltaHistory, ByteCapBoundsTheTextHeld) {
  TextDeltaHistory history(1024, 1000);
  for (int i = 0; i < 10; ++i) history.store("w" + std::to_string(i), std::string(300, 'x'));
  EXPECT_LE(history.text_bytes(), 1000U);
  EXPECT_EQ(history.size(), 3U);
  // Replacing a window's text counts only the new size.
  TextDeltaHistory small(1024, 1000);
  small.store("w", std::string(900, 'a'));
  small.store("w", std::string(950, 'b'));
  EXPECT_EQ(small.text_bytes(), 950U);
  EXPECT_EQ(small.find("w")->size(), 950U);
  // A text larger than the whole cap is not kept: its window gets a full replacement next time.
  small.store("huge", std::string(2000, 'c'));
  EXPECT_LE(small.text_bytes(), 1000U);
  EXPECT_FALSE(small.find("huge"));
}

TEST(DetectorDedup, RepeatsWithinADayAreRefusedUpToTheExactEdge) {
  using std::chrono::seconds;
  DetectorDedup dedup;
  const base::SystemTime t0{seconds(1'800'000'000)};
  EXPECT_TRUE(dedup.admit("actionable_item", "pay the bill", t0));
  EXPECT_TRUE(dedup.admit("relationship_fact", "pay the bill", t0));  // another detector
  EXPECT_TRUE(dedup.admit("actionable_item", "pay the bill!", t0));   // another text
  EXPECT_FALSE(dedup.admit("actionable_item", "pay the bill", t0 + seconds(86'399)));
  EXPECT_FALSE(dedup.admit("actionable_item", "pay the bill", t0 - seconds(5)));  // clock set back
  EXPECT_TRUE(dedup.admit("actionable_item", "pay the bill", t0 + seconds(86'400)));
  // The admission refreshed the time: a day from t0 it is a repeat again.
  EXPECT_FALSE(dedup.admit("actionable_item", "pay the bill", t0 + seconds(86'401)));
}

TEST(DetectorDedup, AtTheCapTheOldestAdmissionGoes) {
  using std::chrono::seconds;
  DetectorDedup dedup;
  const base::SystemTime t0{seconds(1'800'000'000)};
  // Admitted in reverse name order so that the oldest is not the first key in map order.
  for (std::size_t i = 0; i < DetectorDedup::kMaxEntries; ++i) {
    const std::string text = "text " + std::to_string(DetectorDedup::kMaxEntries - i);
    ASSERT_TRUE(dedup.admit("d", text, t0 + seconds(static_cast<long>(i))));
  }
  EXPECT_EQ(dedup.size(), DetectorDedup::kMaxEntries);
  EXPECT_TRUE(dedup.admit("d", "newcomer", t0 + seconds(5000)));
  EXPECT_EQ(dedup.size(), DetectorDedup::kMaxEntries);
  const std::string oldest = "text " + std::to_string(DetectorDedup::kMaxEntries);
  const std::string second = "text " + std::to_string(DetectorDedup::kMaxEntries - 1);
  EXPECT_FALSE(dedup.admit("d", second, t0 + seconds(5001)));  // still remembered
  EXPECT_TRUE(dedup.admit("d", oldest, t0 + seconds(5002)));   // forgotten, so new again
}

}  // namespace
}  // namespace vantlecor::inbound
