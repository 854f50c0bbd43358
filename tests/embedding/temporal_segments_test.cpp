// Dated segments of screen text, at a reference of 2025-03-05 18:00 at +01:00 (17:00 UTC), and
// the dateline patterns' groups.
#include <gtest/gtest.h>

#include "base/time.h"
#include "embedding/temporal_segments.h"

namespace vantlecor::embedding {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

base::SystemTime utc(std::string_view text) { return *base::parse_rfc3339(text); }

const TimeReference kReference{utc("2025-03-05T17:00:00Z"), 3600};

struct Expected {
  std::string text;
  std::optional<std::string> start;  // UTC
};

std::vector<Expected> described(const std::vector<TemporalSegment>& segments) {
  std::vector<Expected> out;
  for (const auto& s : segments) {
    out.push_back({s.text, s.start ? std::optional(base::format_rfc3339(*s.start)) : std::nullopt});
  }
  return out;
}

bool operator==(const Expected& a, const Expected& b) { return a.text == b.text && a.start == b.start; }
void PrintTo(const Expected& e, std::ostream* os) {
  *os << "{\"" << e.text << "\", " << e.start.value_or("none") << "}";
}

TEST(TemporalSegments, DatelinesCutTheTextIntoDays) {
  struct Case {
    std::string label;
    std::string text;
    std::vector<Expected> segments;
  };
  const std::vector<Case> cases = {
      {"blank", " \n\t\n", {}},
      {"no dateline", "hello\nthere", {{"hello\nthere", std::nullopt}}},
      {"yesterday", "Yesterday at 4:02 pm\nhi\nthere", {{"Yesterday at 4:02 pm\nhi\nthere", "2025-03-04T15:02:00Z"}}},
      {"two days",
       "March 3, 2025 10:15 am\nfirst\nToday 9:00 am\nsecond",
       {{"March 3, 2025 10:15 am\nfirst", "2025-03-03T09:15:00Z"}, {"Today 9:00 am\nsecond", "2025-03-05T08:00:00Z"}}},
      {"a bare time takes the current day, the later time wins",
       "Mar 3, 2025\n10:15 am",
       {{"Mar 3, 2025\n10:15 am", "2025-03-03T09:15:00Z"}}},
      {"a bare time before any dateline", "9:41 am", {{"9:41 am", "2025-03-05T08:41:00Z"}}},
      {"a time after the reference is the reference", "Today 11:30 pm", {{"Today 11:30 pm", "2025-03-05T17:00:00Z"}}},
      {"no real date: nothing else is tried on the line",
       "February 30, 2025 at 9:30 am\nhi",
       {{"February 30, 2025 at 9:30 am\nhi", std::nullopt}}},
      {"the word at ends the absolute dateline",
       "March 3, 2025 at 10:15 am",
       {{"March 3, 2025 at 10:15 am", "2025-03-02T23:00:00Z"}}},
      {"today inside a sentence", "we meet today for lunch", {{"we meet today for lunch", "2025-03-04T23:00:00Z"}}},
      {"repeats in a row kept once, others kept", "a\n a \nb\r\na\n\n\n", {{"a\nb\na\n", std::nullopt}}},
      {"lines before the first dateline and a return to an earlier day",
       "intro\nMarch 3, 2025 10:00 am\nx\nToday 9:00 am\ny\nMarch 3, 2025 11:00 am\nz",
       {{"intro", std::nullopt},
        {"March 3, 2025 10:00 am\nx", "2025-03-03T09:00:00Z"},
        {"Today 9:00 am\ny", "2025-03-05T08:00:00Z"},
        {"March 3, 2025 11:00 am\nz", "2025-03-03T10:00:00Z"}}},
      {"digits that are not ASCII change nothing",
       "March \u0663, 2025\n\u0669:\u0663\u0660 am\nhello",
       {{"March \u0663, 2025\n\u0669:\u0663\u0660 am\nhello", std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(described(temporal_segments(c.text, kReference)), c.segments);
  }
}

TEST(TemporalSegments, ClockTimes) {
  struct Case {
    std::string hour, minute, meridiem;
    std::optional<minutes> time;
  };
  const std::vector<Case> cases = {
      {"12", "05", "am", minutes(5)},
      {"12", "05", "pm", hours(12) + minutes(5)},
      {"0", "30", "pm", hours(12) + minutes(30)},
      {"13", "00", "pm", std::nullopt},
      {"13", "00", "am", hours(13)},
      {"9", "60", "am", std::nullopt},
      {"9", "41", "AM", hours(9) + minutes(41)},
      {"9", "41", "Pm", hours(21) + minutes(41)},
      {"\u0669", "30", "am", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hour + ":" + c.minute + " " + c.meridiem);
    EXPECT_EQ(parse_clock_time(c.hour, c.minute, c.meridiem), c.time);
  }
}

TEST(DatelinePatterns, EachFormGivesItsGroups) {
  struct Case {
    std::string line;
    const base::Regex* pattern;
    std::vector<std::string> groups;  // empty: no match
  };
  const auto& p = dateline_patterns();
  const std::vector<Case> cases = {
      {"Sunday, March 2, 2025 at 9:30 am", &p.absolute, {"Mar", "2", "2025", "", "", ""}},
      {"Sunday, March 2, 2025 at 9:30 am", &p.bare_time, {"9", "30", "am"}},
      {"sept 12 2024 10:05PM", &p.absolute, {"sep", "12", "2024", "10", "05", "PM"}},
      {"Yesterday at 3:14 PM", &p.relative, {"Yesterday", "3", "14", "PM"}},
      {"today", &p.relative, {"today", "", "", ""}},
      {"todays", &p.relative, {}},
      {"12:5 pm", &p.absolute, {}},
      {"12:5 pm", &p.relative, {}},
      {"12:5 pm", &p.bare_time, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto m = c.pattern->find(c.line);
    if (c.groups.empty()) {
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(m);
    std::vector<std::string> groups;
    for (std::size_t g = 1; g <= c.groups.size(); ++g) groups.emplace_back(m->group(c.line, g));
    EXPECT_EQ(groups, c.groups);
  }
}

}  // namespace
}  // namespace vantlecor::embedding
