#include "classify/deadline.h"

#include <array>
#include <string>

#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"
#include "time_resolution/relative_date.h"

namespace vantlecor::classify {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

unsigned monday_weekday(sys_days day) { return std::chrono::weekday(day).iso_encoding() - 1; }

sys_days coming_friday(sys_days today) { return today + days((4 + 7 - monday_weekday(today)) % 7); }

bool strip_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// Words before a deadline beyond the due-date words every date phrase may begin with.
constexpr std::array<std::string_view, 3> kMoreLeadingWords{"nlt ", "later ", "sometime "};

constexpr std::array<std::string_view, 9> kTodayWords{"today",        "tonight",        "eod",
                                                      "cob",          "end of day",     "this morning",
                                                      "this evening", "this afternoon", "close of business"};

struct WeekdayName {
  std::string_view name;
  unsigned weekday;  // Monday 0
};
constexpr std::array<WeekdayName, 17> kWeekdayNames{{
    {"mon", 0},
    {"monday", 0},
    {"tue", 1},
    {"tues", 1},
    {"tuesday", 1},
    {"wed", 2},
    {"wednesday", 2},
    {"thu", 3},
    {"thur", 3},
    {"thurs", 3},
    {"thursday", 3},
    {"fri", 4},
    {"friday", 4},
    {"saturday", 5},
    {"sat", 5},
    {"sun", 6},
    {"sunday", 6},
}};

std::optional<unsigned> weekday_named(std::string_view word) {
  for (const WeekdayName& w : kWeekdayNames) {
    if (w.name == word) return w.weekday;
  }
  return std::nullopt;
}

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words) {
    if (w == word) return true;
  }
  return false;
}

}  // namespace

sys_days next_week_date(sys_days day) { return day + days((7 - monday_weekday(day)) % 7 + 7); }

sys_days resolve_deadline_kind(DeadlineKind kind, sys_days today) {
  switch (kind) {
    case DeadlineKind::Tomorrow: return today + days(1);
    case DeadlineKind::EndOfWeek: return coming_friday(today);
    case DeadlineKind::NextWeek: return next_week_date(today);
    case DeadlineKind::Today:
    case DeadlineKind::None: break;
  }
  return today;
}

std::optional<sys_days> resolve_deadline_phrase(std::string_view phrase, base::SystemTime now) {
  const std::string lowered = base::to_lower(base::trim_unicode(phrase));
  std::string_view text = lowered;
  for (std::string_view word : time_resolution::kDueDateLeadWords) strip_prefix(text, word);
  for (std::string_view word : kMoreLeadingWords) strip_prefix(text, word);
  text = base::trim_unicode(text);
  if (text.empty()) return std::nullopt;

  const sys_days today = std::chrono::floor<days>(now);
  if (one_of(text, kTodayWords)) return today;
  if (text == "tomorrow") return today + days(1);
  if (text == "eow" || text == "this week" || text == "end of week") return coming_friday(today);
  if (text == "next week") return next_week_date(today);
  if (auto day = base::parse_date(text)) return *day;
  if (auto at = base::parse_rfc3339_zoned(text)) return std::chrono::floor<days>(at->time + at->offset);

  std::string_view name = text;
  const bool next = strip_prefix(name, "next ");
  if (next) name = base::trim_unicode(name);
  if (auto named = weekday_named(name)) {
    const unsigned ahead = (*named + 7 - monday_weekday(today)) % 7;
    return today + days(ahead + (next ? 7 : 0));
  }
  // The phrase names a time on the user's own clock: its day is the local one.
  const std::optional<base::SystemTime> at = time_resolution::resolve_relative_date(phrase, now);
  if (!at) return std::nullopt;
  const auto day = base::local_date(*at);
  if (!day) return std::nullopt;
  return *day;
}

}  // namespace vantlecor::classify
