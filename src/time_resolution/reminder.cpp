#include "time_resolution/reminder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "base/local_time.h"
#include "base/text.h"
#include "time_resolution/cron.h"
#include "time_resolution/reminder_text.h"

namespace vantlecor::time_resolution {

namespace {

using base::RegexMatch;
using std::chrono::hours;
using std::chrono::seconds;

constexpr ClockTime kDefaultTime{9, 0, false};
constexpr std::int64_t kMinuteSeconds = 60;
constexpr std::int64_t kHourSeconds = 3'600;
constexpr std::int64_t kDaySeconds = 86'400;
constexpr std::int64_t kWeekSeconds = 604'800;

// A decimal of ASCII digits alone that fits `T`; a count written in another script's digits,
// or too long, reads as none.
template <class T>
std::optional<T> ascii_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  T value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (std::numeric_limits<T>::max() - (c - '0')) / 10) return std::nullopt;
    value = static_cast<T>(value * 10 + (c - '0'));
  }
  return value;
}

std::int64_t unix_seconds(base::SystemTime t) { return std::chrono::floor<seconds>(t.time_since_epoch()).count(); }

// Whether an `at_re` match names a clock time on its own: written with "at", minutes or a meridiem.
bool is_written_time(std::string_view text, const RegexMatch& m) {
  const char first = text[m.whole.begin];
  return first == 'a' || first == 'A' || m.groups[1].has_value() || m.groups[2].has_value();
}

// The byte ranges of the counts of "every N ..." and "in N ..." phrases, left to right.
std::vector<base::Span> phrase_counts(std::string_view text) {
  const ReminderPatterns& p = reminder_patterns();
  std::vector<base::Span> counts;
  for (const base::Regex* re : {&p.every_interval_re, &p.in_re}) {
    for (const RegexMatch& m : re->find_all(text)) counts.push_back(*m.groups[0]);
  }
  std::ranges::sort(counts, {}, &base::Span::begin);
  return counts;
}

// The `at_re` match that names the sentence's clock time (see parse_at_time), valid or not.
std::optional<RegexMatch> clock_match(std::string_view text) {
  const base::Regex& at = reminder_patterns().at_re;
  std::optional<RegexMatch> bare;
  std::optional<std::vector<base::Span>> counts;
  std::size_t next_count = 0;  // the first count that does not end before the current match
  for (std::size_t from = 0; from < text.size();) {
    auto m = at.find(text, from);
    if (!m) break;
    if (is_written_time(text, *m)) return m;
    from = m->whole.end;  // a match always holds a digit, so the search moves on
    if (!bare) {
      if (!counts) counts = phrase_counts(text);
      const base::Span hour = *m->groups[0];
      while (next_count < counts->size() && (*counts)[next_count].end <= hour.begin) ++next_count;
      const bool is_count = next_count < counts->size() && (*counts)[next_count].begin < hour.end;
      if (!is_count) bare = std::move(m);
    }
  }
  return bare;
}

std::optional<ClockTime> clock_time_of(std::string_view text, const RegexMatch& m) {
  const auto hour = ascii_number<unsigned>(m.group(text, 1));
  if (!hour) return std::nullopt;
  unsigned minute = 0;
  if (m.groups[1]) {
    const auto read = ascii_number<unsigned>(m.group(text, 2));
    if (!read) return std::nullopt;
    minute = *read;
  }
  ClockTime t{*hour, minute, m.groups[2].has_value()};
  if (t.meridiem) {
    std::string letters;
    for (const char c : m.group(text, 3)) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters.push_back(static_cast<char>(c | 0x20));
    }
    if (letters == "pm" && t.hour < 12) t.hour += 12;
    if (letters == "am" && t.hour == 12) t.hour = 0;
  }
  if (t.hour > 23 || t.minute > 59) return std::nullopt;
  return t;
}

// `text` with every match of `re` replaced by one space; as it stands when the search fails.
std::string blank_out(const base::Regex& re, std::string text) {
  std::string out;
  auto replaced = re.replace_all_into(text, out, [](std::string& o, const RegexMatch&) { o.push_back(' '); }, {});
  if (replaced && *replaced) return out;
  return text;
}

// `text` without its first connector word.
std::string drop_connector(std::string_view text) {
  std::string out(text);
  if (const auto m = reminder_patterns().connector_re.find(text)) out.erase(m->whole.begin, m->whole.size());
  return std::string(base::trim_unicode(out));
}

unsigned cron_weekday(unsigned monday_based) { return (monday_based + 1) % 7; }

std::string_view full_weekday_name(unsigned monday_based) {
  return base::english_weekday_name(cron_weekday(monday_based));
}

// The local reading of the moment of parsing.
struct Now {
  base::SystemTime at;
  std::int64_t unix_time = 0;
  std::optional<base::LocalDateTime> local;
  unsigned monday_weekday() const { return (local->weekday + 6) % 7; }
  std::optional<std::chrono::sys_days> today() const {
    if (!local) return std::nullopt;
    return std::chrono::sys_days{std::chrono::year{local->year} / std::chrono::month{local->month} /
                                 std::chrono::day{local->day}};
  }
};

Now read_now(const base::Clock& clock) {
  Now now;
  now.at = clock.now();
  now.unix_time = unix_seconds(now.at);
  if (auto local = base::local_date_time(now.unix_time)) now.local = *local;
  return now;
}

struct Repeat {
  std::string cron;
  std::string when_human;
};

std::string time_cron(const ClockTime& t, std::string_view rest) {
  return fmt::format("{} {} {}", t.minute, t.hour, rest);
}

std::optional<Repeat> every_interval(std::string_view text, const RegexMatch& m, const ClockTime& at, const Now& now) {
  const std::uint32_t n_raw = ascii_number<std::uint32_t>(m.group(text, 1)).value_or(1);
  const std::string unit = base::ascii_lower(m.group(text, 2));
  const std::string t12 = base::format_clock_12h(at.hour, at.minute);
  if (unit.starts_with("min")) {
    const std::uint32_t n = n_raw == 0 ? 1 : std::min<std::uint32_t>(n_raw, 59);
    if (n == 1) return Repeat{"* * * * *", "every minute"};
    return Repeat{fmt::format("*/{} * * * *", n), fmt::format("every {} minutes", n)};
  }
  if (unit.starts_with("h")) {
    if (n_raw > 23) return Repeat{time_cron(at, "* * *"), fmt::format("every day at {}", t12)};
    const std::uint32_t n = n_raw == 0 ? 1 : n_raw;
    if (n == 1) return Repeat{"0 * * * *", "every hour"};
    return Repeat{fmt::format("0 */{} * * *", n), fmt::format("every {} hours", n)};
  }
  if (unit.starts_with("day")) {
    if (n_raw <= 1) return Repeat{time_cron(at, "* * *"), fmt::format("every day at {}", t12)};
    return Repeat{time_cron(at, fmt::format("*/{} * *", n_raw)), fmt::format("every {} days at {}", n_raw, t12)};
  }
  if (!now.local) return std::nullopt;
  return Repeat{time_cron(at, fmt::format("* * {}", now.local->weekday)),
                fmt::format("every week on {} at {}", base::english_weekday_name(now.local->weekday), t12)};
}

std::optional<Repeat> every_single(std::string_view text, const RegexMatch& m, const ClockTime& at, const Now& now) {
  const std::string word =
      base::ascii_lower(m.groups[0] ? m.group(text, 1) : text.substr(m.whole.begin, m.whole.size()));
  const std::string t12 = base::format_clock_12h(at.hour, at.minute);
  if (word == "minute") return Repeat{"* * * * *", "every minute"};
  if (word == "hour" || word == "hourly") return Repeat{"0 * * * *", "every hour"};
  if (word == "weekday") return Repeat{time_cron(at, "* * 1-5"), fmt::format("every weekday at {}", t12)};
  if (word == "weekend" || word == "weekends")
    return Repeat{time_cron(at, "* * 0,6"), fmt::format("every weekend at {}", t12)};
  if (word == "morning") return Repeat{"0 8 * * *", "every morning at 8:00 AM"};
  if (word == "afternoon") return Repeat{"0 14 * * *", "every afternoon at 2:00 PM"};
  if (word == "evening" || word == "night" || word == "nightly")
    return Repeat{"0 20 * * *", "every evening at 8:00 PM"};
  if (word == "week" || word == "weekly") {
    if (!now.local) return std::nullopt;
    return Repeat{time_cron(at, fmt::format("* * {}", now.local->weekday)),
                  fmt::format("every week on {} at {}", base::english_weekday_name(now.local->weekday), t12)};
  }
  return Repeat{time_cron(at, "* * *"), fmt::format("every day at {}", t12)};
}

// The repeating rules, in their order; the first pattern that matches decides.
std::optional<Repeat> repeating(std::string_view text, const Now& now) {
  const ReminderPatterns& p = reminder_patterns();
  const ClockTime at = parse_at_time(text).value_or(kDefaultTime);
  if (const auto m = p.every_interval_re.find(text)) return every_interval(text, *m, at, now);
  if (const auto m = p.every_weekday_re.find(text)) {
    if (const auto w = parse_weekday(m->group(text, 1))) {
      return Repeat{time_cron(at, fmt::format("* * {}", cron_weekday(*w))),
                    fmt::format("every {} at {}", full_weekday_name(*w), base::format_clock_12h(at.hour, at.minute))};
    }
  }
  if (const auto m = p.every_single_re.find(text)) return every_single(text, *m, at, now);
  return std::nullopt;
}

// Unix seconds of `now` plus `count` × `unit`, when that instant has a local date.
std::optional<std::int64_t> offset_from(std::int64_t now, std::int64_t count, std::int64_t unit) {
  std::int64_t span = 0;
  std::int64_t fire = 0;
  if (__builtin_mul_overflow(count, unit, &span) || __builtin_add_overflow(now, span, &fire)) return std::nullopt;
  if (!base::local_date_time(fire)) return std::nullopt;
  return fire;
}

std::int64_t unit_seconds(std::string_view unit_text) {
  const std::string unit = base::ascii_lower(unit_text);
  if (unit.starts_with("min")) return kMinuteSeconds;
  if (unit.starts_with("h")) return kHourSeconds;
  if (unit.starts_with("day")) return kDaySeconds;
  return kWeekSeconds;
}

std::optional<std::int64_t> at_local(std::optional<std::chrono::sys_days> day, const ClockTime& t) {
  if (!day) return std::nullopt;
  const auto at = local_datetime_at(*day, t.hour, t.minute);
  if (!at) return std::nullopt;
  return unix_seconds(*at);
}

// The local date `hours_ahead` hours after now.
std::optional<std::chrono::sys_days> local_day_after(const Now& now, std::int64_t hours_ahead) {
  auto day = base::local_date(now.at + hours(hours_ahead));
  if (!day) return std::nullopt;
  return *day;
}

// The one-shot rules, in their order; the fire time in Unix seconds, or none when no time is named.
std::optional<std::int64_t> one_shot(std::string_view text, const Now& now) {
  const ReminderPatterns& p = reminder_patterns();
  if (const auto m = p.in_re.find(text)) {
    const std::int64_t count = ascii_number<std::int64_t>(m->group(text, 1)).value_or(1);
    if (const auto fire = offset_from(now.unix_time, count, unit_seconds(m->group(text, 2)))) return fire;
  }
  const std::optional<ClockTime> at = parse_at_time(text);
  if (const auto m = p.weekday_re.find(text); m && now.local) {
    if (const auto target = parse_weekday(m->group(text, 1))) {
      const std::int64_t d = (*target + 7 - now.monday_weekday()) % 7;
      const ClockTime t = at.value_or(kDefaultTime);
      auto fire = at_local(local_day_after(now, d * 24), t);
      if (fire && *fire <= now.unix_time) fire = at_local(local_day_after(now, (d + 7) * 24), t);
      if (fire) return fire;
    }
  }
  if (p.tomorrow_re.search(text)) {
    if (const auto fire = at_local(local_day_after(now, 24), at.value_or(kDefaultTime))) return fire;
  }
  if (p.tonight_re.search(text)) {
    ClockTime t = at.value_or(ClockTime{20, 0, false});
    // "tonight at 8" is the evening.
    if (!t.meridiem && t.hour >= 1 && t.hour <= 11) t.hour += 12;
    if (const auto fire = at_local(now.today(), t)) return *fire <= now.unix_time ? *fire + kDaySeconds : *fire;
  }
  if (at) {
    if (const auto fire = at_local(now.today(), *at)) return *fire <= now.unix_time ? *fire + kDaySeconds : *fire;
  }
  return std::nullopt;
}

}  // namespace

const ReminderPatterns& reminder_patterns() {
  static const ReminderPatterns patterns;
  return patterns;
}

std::optional<ClockTime> parse_at_time(std::string_view text) {
  const auto m = clock_match(text);
  if (!m) return std::nullopt;
  return clock_time_of(text, *m);
}

std::optional<unsigned> parse_weekday(std::string_view word) {
  struct Name {
    std::string_view name;
    unsigned weekday;
  };
  static constexpr std::array<Name, 17> kNames{{{"monday", 0},
                                                {"mon", 0},
                                                {"tuesday", 1},
                                                {"tue", 1},
                                                {"tues", 1},
                                                {"wednesday", 2},
                                                {"wed", 2},
                                                {"thursday", 3},
                                                {"thu", 3},
                                                {"thur", 3},
                                                {"thurs", 3},
                                                {"friday", 4},
                                                {"fri", 4},
                                                {"saturday", 5},
                                                {"sat", 5},
                                                {"sunday", 6},
                                                {"sun", 6}}};
  const std::string lowered = base::to_lower(word);
  for (const Name& n : kNames) {
    if (n.name == lowered) return n.weekday;
  }
  return std::nullopt;
}

std::string extract_body(std::string_view text) {
  const ReminderPatterns& p = reminder_patterns();
  std::string work(text);
  for (const base::Regex* re : {&p.every_interval_re, &p.every_weekday_re, &p.every_single_re, &p.in_re, &p.tomorrow_re,
                                &p.tonight_re, &p.today_re, &p.weekday_re}) {
    work = blank_out(*re, std::move(work));
  }
  // Only the clock time that was read goes; a count or another number stays.
  if (const auto m = clock_match(work); m && clock_time_of(work, *m))
    work.replace(m->whole.begin, m->whole.size(), " ");
  const std::string collapsed = base::collapse_white_space(work);
  std::string_view body = collapsed;
  constexpr std::string_view kEdge = " ,-.:;";
  while (!body.empty() && kEdge.find(body.front()) != std::string_view::npos) body.remove_prefix(1);
  while (!body.empty() && kEdge.find(body.back()) != std::string_view::npos) body.remove_suffix(1);
  return drop_connector(body);
}

std::optional<base::SystemTime> local_datetime_at(std::chrono::sys_days day, unsigned hour, unsigned minute) {
  const auto at =
      base::local_wall_instant(day, hours(std::min(hour, 23u)) + std::chrono::minutes(std::min(minute, 59u)));
  if (!at) return std::nullopt;
  return *at;
}

std::optional<ReminderSpec> build_spec(std::string_view sentence, bool lenient, const base::Clock& clock) {
  const std::string text = drop_connector(sentence);
  const Now now = read_now(clock);
  const auto body = [&] {
    std::string b = extract_body(text);
    return b.empty() ? text : b;
  };
  if (const auto repeat = repeating(text, now)) {
    // A cron text with no future firing is no repetition: the one-shot rules read the sentence.
    if (const auto next = cron_next_after(repeat->cron, now.unix_time))
      return ReminderSpec{body(), repeat->when_human, repeat->cron, *next};
  }
  std::optional<std::int64_t> fire = one_shot(text, now);
  if (!fire) {
    if (!lenient) return std::nullopt;
    fire = now.unix_time + kHourSeconds;
  }
  return ReminderSpec{body(), reminder_fmt_when(*fire), std::nullopt, *fire};
}

std::optional<ReminderSpec> parse_reminder_request(std::string_view sentence, const base::Clock& clock) {
  const std::string_view trimmed = base::trim_unicode(sentence);
  const auto m = reminder_patterns().remind_re.find(trimmed);
  if (!m) return std::nullopt;
  return build_spec(base::trim_unicode(trimmed.substr(m->whole.end)), true, clock);
}

}  // namespace vantlecor::time_resolution
