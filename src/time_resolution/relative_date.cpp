#include "time_resolution/relative_date.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>

#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"
#include "time_resolution/time_of_day.h"

namespace vantlecor::time_resolution {
namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using namespace std::chrono_literals;

// Weekday names by their number counted from Sunday; their first three letters are the short forms.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                           "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 12> kPhraseMonthNames = {"january",   "february", "march",    "april",
                                                          "may",       "june",     "july",     "august",
                                                          "september", "october",  "november", "december"};

// Times named by a word.
struct NamedTime {
  std::string_view word;
  seconds time;
};
constexpr std::array<NamedTime, 5> kNamedTimes{
    {{"end of day", 17h}, {"eod", 17h}, {"cob", 17h}, {"eob", 17h}, {"noon", 12h}}};

constexpr seconds kDayTime = 9h;
constexpr seconds kTonightTime = 19h;
constexpr int kLastYear = 9999;

// Every view below is a suffix of the trimmed phrase, so trimming one only drops white space
// at its front.
std::string_view skip_space(std::string_view s) { return base::trim_unicode(s); }

// True when a word ends where `after` begins: at the end, at white space or at a comma.
bool word_ends(std::string_view after) {
  return after.empty() || after.front() == ',' || skip_space(after).size() < after.size();
}

// Takes `word` as a whole word at the front of `s`.
bool take_word(std::string_view& s, std::string_view word) {
  if (!s.starts_with(word) || !word_ends(s.substr(word.size()))) return false;
  s.remove_prefix(word.size());
  return true;
}

std::optional<seconds> take_named_time(std::string_view& s) {
  for (const NamedTime& n : kNamedTimes) {
    if (take_word(s, n.word)) return n.time;
  }
  return std::nullopt;
}

// The time part after a day: an optional "at", then a clock time or a named time.
std::optional<seconds> time_of(std::string_view rest) {
  rest = skip_space(rest);
  if (rest.starts_with("at ")) rest = skip_space(rest.substr(3));
  for (const NamedTime& n : kNamedTimes) {
    if (rest == n.word) return n.time;
  }
  return parse_time_of_day(rest);
}

struct Day {
  sys_days date;
  seconds plain_time = kDayTime;  // the time when the phrase names none
  bool tonight = false;
};

// What a phrase's front says of its day: none, a day, or a date that does not exist.
struct DayRead {
  std::optional<Day> day;
  bool invalid = false;
};

std::optional<Day> take_weekday(std::string_view& s, sys_days anchor_day) {
  std::string_view rest = s;
  const bool next = rest.starts_with("next ");
  if (next) rest.remove_prefix(5);
  std::optional<unsigned> named;
  // A full name decides at the front, whatever follows it; a short form must be a whole word.
  for (unsigned n = 0; n < kWeekdayNames.size() && !named; ++n) {
    if (rest.starts_with(kWeekdayNames[n])) {
      rest.remove_prefix(kWeekdayNames[n].size());
      named = n;
    }
  }
  for (unsigned n = 0; n < kWeekdayNames.size() && !named; ++n) {
    if (take_word(rest, kWeekdayNames[n].substr(0, 3))) named = n;
  }
  if (!named) return std::nullopt;
  const unsigned w = std::chrono::weekday(anchor_day).c_encoding();
  const unsigned d = (*named + 7 - w) % 7;
  const unsigned offset = next ? d + 7 : (d == 0 ? 7 : d);
  s = rest;
  return Day{anchor_day + days(offset)};
}

std::optional<Day> take_day_word(std::string_view& s, sys_days anchor_day) {
  struct Word {
    std::string_view word;
    int offset;
    seconds time;
  };
  static constexpr std::array<Word, 3> kWords{
      {{"today", 0, kDayTime}, {"tomorrow", 1, kDayTime}, {"tonight", 0, kTonightTime}}};
  for (const Word& w : kWords) {
    if (s.starts_with(w.word)) {
      s.remove_prefix(w.word.size());
      return Day{anchor_day + days(w.offset), w.time, w.word == "tonight"};
    }
  }
  return std::nullopt;
}

std::optional<unsigned> take_month(std::string_view& s) {
  for (unsigned m = 0; m < kPhraseMonthNames.size(); ++m) {
    if (take_word(s, kPhraseMonthNames[m]) || take_word(s, kPhraseMonthNames[m].substr(0, 3))) return m + 1;
  }
  return std::nullopt;
}

// A day of the month: one or two digits, an optional "st", "nd", "rd" or "th", a word's end.
std::optional<unsigned> take_day_number(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && n < 3 && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0 || n > 2) return std::nullopt;
  std::string_view rest = s.substr(n);
  for (const std::string_view suffix : {"st", "nd", "rd", "th"}) {
    if (rest.starts_with(suffix)) {
      rest.remove_prefix(suffix.size());
      break;
    }
  }
  if (!word_ends(rest)) return std::nullopt;
  const unsigned day = static_cast<unsigned>(std::atoi(std::string(s.substr(0, n)).c_str()));
  s = rest;
  return day;
}

// The date of `month`/`day` nearest `anchor_day` (the later of two as near), if any exists.
std::optional<sys_days> nearest_date(unsigned month, unsigned day, sys_days anchor_day) {
  const int year = static_cast<int>(std::chrono::year_month_day(anchor_day).year());
  std::optional<sys_days> best;
  for (int y = year - 1; y <= year + 1; ++y) {
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{month}, std::chrono::day{day}};
    if (!ymd.ok()) continue;
    const sys_days candidate{ymd};
    if (!best || std::abs((candidate - anchor_day).count()) <= std::abs((*best - anchor_day).count())) best = candidate;
  }
  return best;
}

// "may 8", "may 8th", "8 may", "8th of may", each with an optional ", 2026" or " 2026".
DayRead take_month_date(std::string_view& s, sys_days anchor_day) {
  std::string_view rest = s;
  std::optional<unsigned> month = take_month(rest);
  std::optional<unsigned> day;
  if (month) {
    rest = skip_space(rest);
    day = take_day_number(rest);
  } else if ((day = take_day_number(rest))) {
    rest = skip_space(rest);
    if (take_word(rest, "of")) rest = skip_space(rest);
    month = take_month(rest);
  }
  if (!month || !day) return {};
  std::string_view after = rest;
  if (after.starts_with(',')) after.remove_prefix(1);
  after = skip_space(after);
  std::size_t digits = 0;
  while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9') ++digits;
  std::optional<int> year;
  if (digits >= 4 && word_ends(after.substr(digits))) {
    if (digits > 4) return {.invalid = true};
    year = std::atoi(std::string(after.substr(0, digits)).c_str());
    if (*year < 1 || *year > kLastYear) return {.invalid = true};
    rest = after.substr(digits);
    if (rest.starts_with(',')) rest.remove_prefix(1);
  } else {
    rest = after;
  }
  std::optional<sys_days> date;
  if (year) {
    const std::chrono::year_month_day ymd{std::chrono::year{*year}, std::chrono::month{*month}, std::chrono::day{*day}};
    if (ymd.ok()) date = sys_days{ymd};
  } else {
    date = nearest_date(*month, *day, anchor_day);
  }
  if (!date) return {.invalid = true};
  s = rest;
  return {.day = Day{*date}};
}

DayRead take_day(std::string_view& s, sys_days anchor_day) {
  if (auto day = take_weekday(s, anchor_day)) return {.day = day};
  if (auto day = take_day_word(s, anchor_day)) return {.day = day};
  return take_month_date(s, anchor_day);
}

// `phrase` without the due-date words in front of it.
std::string_view strip_lead_words(std::string_view t) {
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const std::string_view word : kDueDateLeadWords) {
      if (t.starts_with(word)) {
        t = skip_space(t.substr(word.size()));
        stripped = true;
      }
    }
  }
  return t;
}

std::optional<base::SystemTime> local_at(sys_days day, seconds time) {
  auto at = base::local_wall_instant(day, time);
  if (!at) return std::nullopt;
  return *at;
}

}  // namespace

std::optional<base::SystemTime> resolve_relative_date(std::string_view phrase, base::SystemTime anchor) {
  const std::string lowered = base::to_lower(base::trim_unicode(phrase));
  const std::string_view t = strip_lead_words(lowered);
  if (auto instant = base::parse_rfc3339(t)) return *instant;
  if (auto day = base::parse_date(t)) return local_at(*day, kDayTime);
  if (t.size() < 3) return std::nullopt;
  const auto anchor_day = base::local_date(anchor);
  if (!anchor_day) return std::nullopt;

  std::string_view s = t;
  const std::optional<seconds> lead_time = take_named_time(s);
  s = skip_space(s);
  const DayRead read = take_day(s, *anchor_day);
  if (read.invalid) return std::nullopt;
  const std::string_view rest = skip_space(s);
  if (!read.day) {
    if (lead_time) return rest.empty() ? local_at(*anchor_day, *lead_time) : std::nullopt;
    if (!t.starts_with("at ")) return std::nullopt;
    const auto time = time_of(t);
    if (!time) return std::nullopt;
    return local_at(*anchor_day, *time);
  }
  const Day& day = *read.day;
  std::optional<seconds> time;
  if (lead_time) {
    if (!rest.empty()) return std::nullopt;
    time = lead_time;
  } else if (rest.empty()) {
    time = day.plain_time;
  } else {
    time = time_of(rest);
    if (!time && day.tonight) time = day.plain_time;
  }
  if (!time) return std::nullopt;
  return local_at(day.date, *time);
}

}  // namespace vantlecor::time_resolution
