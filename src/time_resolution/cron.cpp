#include "time_resolution/cron.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error_kinds.h"
#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"

namespace vantlecor::time_resolution {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

constexpr std::string_view kNoFuture = "Cron expression has no future occurrence";
// Readings past this year cannot be turned into instants (nanosecond time points end in 2262).
constexpr int kLastSearchYear = 2261;
constexpr int kFirstYearValue = 1970;
constexpr int kLastYearValue = 2099;
// Year changes the search may make before it gives up (a leap day under a year list, say).
constexpr int kMaxYearSteps = 500;
// Errors quote at most this much of a bad piece, so a huge text gives a short message.
constexpr std::size_t kQuoteLimit = 24;

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(at, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view with) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += with;
    out += parts[i];
  }
  return out;
}

// Unicode's white space within ASCII.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The pieces of `cron` between runs of white space. ASCII texts, the usual case, are split as
// they stand; others are collapsed first, which knows all of Unicode's white space.
std::vector<std::string> cron_fields(std::string_view cron) {
  const bool ascii = std::all_of(cron.begin(), cron.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string collapsed = ascii ? std::string() : base::collapse_white_space(cron);
  const std::string_view text = ascii ? cron : std::string_view(collapsed);
  std::vector<std::string> fields;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_space(text[i])) ++i;
    if (i > start) fields.emplace_back(text.substr(start, i - start));
  }
  return fields;
}

std::string renumber_weekday(std::string_view value) {
  const auto n = base::read_clock_number(value);
  return n ? std::to_string(*n % 7 + 1) : std::string(value);
}

std::string renumber_weekday_range(std::string_view range) {
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return renumber_weekday(range);
  return renumber_weekday(range.substr(0, dash)) + "-" + renumber_weekday(range.substr(dash + 1));
}

std::string renumber_weekday_piece(std::string_view piece) {
  const std::size_t slash = piece.find('/');
  if (slash == std::string_view::npos) return renumber_weekday_range(piece);
  return renumber_weekday_range(piece.substr(0, slash)) + "/" + std::string(piece.substr(slash + 1));
}

std::string quoted(std::string_view text) {
  if (text.size() <= kQuoteLimit) return fmt::format("'{}'", text);
  return fmt::format("'{}…'", text.substr(0, kQuoteLimit));
}

struct FieldInfo {
  std::string_view name;
  unsigned min;
  unsigned max;
  const std::array<std::string_view, 12>* names = nullptr;  // names[i] is the value min + i
  bool wraps = false;                                       // a backward range runs past max
  bool question = false;                                    // "?" allowed
};

constexpr std::array<std::string_view, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::array<std::string_view, 12> kDayNames = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

constexpr FieldInfo kSeconds{"seconds", 0, 59};
constexpr FieldInfo kMinutes{"minutes", 0, 59};
constexpr FieldInfo kHours{"hours", 0, 23};
constexpr FieldInfo kDayOfMonth{"day-of-month", 1, 31, nullptr, false, true};
constexpr FieldInfo kMonth{"month", 1, 12, &kMonthNames};
constexpr FieldInfo kDayOfWeek{"day-of-week", 1, 7, &kDayNames, true, true};
constexpr FieldInfo kYear{"year", kFirstYearValue, kLastYearValue};

base::Error field_error(const FieldInfo& f, const std::string& what) {
  return base::Error(fmt::format("{} in the {} field", what, f.name), base::kInvalidInput);
}

base::Result<unsigned> read_value(const FieldInfo& f, std::string_view text) {
  if (text.empty()) return base::fail(field_error(f, "missing value"));
  if (text.front() >= '0' && text.front() <= '9') {
    const auto n = base::read_clock_number(text);
    if (!n) {
      bool digits = text.find_first_not_of("0123456789") == std::string_view::npos;
      if (digits) return base::fail(field_error(f, fmt::format("value {} out of range", quoted(text))));
    } else {
      if (*n < f.min || *n > f.max)
        return base::fail(field_error(f, fmt::format("value {} out of range {}-{}", *n, f.min, f.max)));
      return *n;
    }
  }
  if (f.names != nullptr && text.size() == 3) {
    for (std::size_t i = 0; i < f.names->size(); ++i) {
      if (!(*f.names)[i].empty() && base::ascii_iequals((*f.names)[i], text)) return f.min + static_cast<unsigned>(i);
    }
  }
  if (text.find_first_of("LW#") != std::string_view::npos)
    return base::fail(field_error(f, fmt::format("{} uses 'L', 'W' or '#', which are not supported", quoted(text))));
  return base::fail(field_error(f, fmt::format("unknown value {}", quoted(text))));
}

// One comma-separated piece as a first value, a last value and a step.
struct Piece {
  unsigned first;
  unsigned last;
  unsigned step;
};

base::Result<Piece> read_piece(const FieldInfo& f, std::string_view piece) {
  if (piece.empty()) return base::fail(field_error(f, "empty list item"));
  std::string_view range = piece;
  unsigned step = 1;
  bool stepped = false;
  if (const std::size_t slash = piece.find('/'); slash != std::string_view::npos) {
    range = piece.substr(0, slash);
    const std::string_view step_text = piece.substr(slash + 1);
    const auto n = base::read_clock_number(step_text);
    if (!n) return base::fail(field_error(f, fmt::format("bad step {}", quoted(step_text))));
    if (*n == 0) return base::fail(field_error(f, "step 0"));
    step = *n > f.max ? f.max + 1 : *n;
    stepped = true;
  }
  if (range == "*" || (range == "?" && f.question)) return Piece{f.min, f.max, step};
  if (const std::size_t dash = range.find('-'); dash != std::string_view::npos) {
    const unsigned first = VTRY(read_value(f, range.substr(0, dash)));
    const unsigned last = VTRY(read_value(f, range.substr(dash + 1)));
    if (first > last && !f.wraps)
      return base::fail(field_error(f, fmt::format("range {}-{} runs backwards", first, last)));
    return Piece{first, last, step};
  }
  const unsigned value = VTRY(read_value(f, range));
  return Piece{value, stepped ? f.max : value, step};
}

// A field of small values as a bit mask (bit n set: value n matches).
struct Mask {
  std::uint64_t bits = 0;
  bool restricted = false;  // anything but "*" or "?"
};

base::Result<Mask> read_mask(const FieldInfo& f, std::string_view text) {
  Mask mask;
  mask.restricted = !(text == "*" || (text == "?" && f.question));
  for (std::string_view piece : split(text, ',')) {
    const Piece p = VTRY(read_piece(f, piece));
    // A backward range (days of the week only) runs to the end of the week and on from its start.
    const unsigned span = p.first <= p.last ? p.last - p.first : (f.max - p.first) + (p.last - f.min) + 1;
    for (unsigned k = 0; k <= span; k += p.step) {
      unsigned v = p.first + k;
      if (v > f.max) v -= f.max - f.min + 1;
      mask.bits |= std::uint64_t{1} << v;
    }
  }
  return mask;
}

struct YearRule {
  int first;
  int last;
  int step;
};

struct CronSpec {
  Mask second, minute, hour, day_of_month, month, day_of_week;
  std::vector<YearRule> years;  // empty: every year

  // The first allowed year at or after `year`.
  std::optional<int> year_from(int year) const {
    if (years.empty()) return year;
    std::optional<int> best;
    for (const YearRule& r : years) {
      int v = r.first;
      if (year > r.first) v = r.first + (year - r.first + r.step - 1) / r.step * r.step;
      if (v <= r.last && (!best || v < *best)) best = v;
    }
    return best;
  }

  bool day_matches(sys_days day) const {
    const std::chrono::year_month_day ymd{day};
    const bool dom = (day_of_month.bits >> static_cast<unsigned>(ymd.day())) & 1;
    const bool dow = (day_of_week.bits >> (std::chrono::weekday(day).c_encoding() + 1)) & 1;
    if (day_of_month.restricted && day_of_week.restricted) return dom || dow;
    if (day_of_month.restricted) return dom;
    return dow;
  }

  // A day-of-month list no allowed month holds (31 February) can never fire.
  bool days_can_match() const {
    if (day_of_week.restricted || !day_of_month.restricted) return true;
    constexpr std::array<unsigned, 13> kLongest = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (unsigned m = 1; m <= 12; ++m) {
      if (!((month.bits >> m) & 1)) continue;
      if ((day_of_month.bits & ((std::uint64_t{2} << kLongest[m]) - 2)) != 0) return true;
    }
    return false;
  }
};

std::optional<std::string_view> shortcut(std::string_view text) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kShortcuts = {{
      {"@yearly", "0 0 0 1 1 *"},
      {"@monthly", "0 0 0 1 * *"},
      {"@weekly", "0 0 0 * * 1"},
      {"@daily", "0 0 0 * * *"},
      {"@hourly", "0 0 * * * *"},
  }};
  for (const auto& [word, fields] : kShortcuts) {
    if (base::ascii_iequals(word, text)) return fields;
  }
  return std::nullopt;
}

base::Result<CronSpec> parse_normalized(std::string_view text) {
  if (text.empty()) return base::fail(base::Error("empty expression", base::kInvalidInput));
  if (text.front() == '@') {
    const auto expanded = shortcut(text);
    if (!expanded)
      return base::fail(base::Error(fmt::format("unknown shortcut {}", quoted(text)), base::kInvalidInput));
    text = *expanded;
  }
  const std::vector<std::string_view> fields = split(text, ' ');
  if (fields.size() != 6 && fields.size() != 7)
    return base::fail(
        base::Error(fmt::format("expected 5, 6 or 7 fields, found {}", fields.size()), base::kInvalidInput));
  CronSpec spec;
  spec.second = VTRY(read_mask(kSeconds, fields[0]));
  spec.minute = VTRY(read_mask(kMinutes, fields[1]));
  spec.hour = VTRY(read_mask(kHours, fields[2]));
  spec.day_of_month = VTRY(read_mask(kDayOfMonth, fields[3]));
  spec.month = VTRY(read_mask(kMonth, fields[4]));
  spec.day_of_week = VTRY(read_mask(kDayOfWeek, fields[5]));
  if (fields.size() == 7 && fields[6] != "*") {
    for (std::string_view piece : split(fields[6], ',')) {
      const Piece p = VTRY(read_piece(kYear, piece));
      spec.years.push_back({static_cast<int>(p.first), static_cast<int>(p.last), static_cast<int>(p.step)});
    }
  }
  return spec;
}

base::Result<CronSpec> parse(std::string_view cron) {
  auto spec = parse_normalized(cron_normalize(cron));
  if (!spec) return base::fail(cron_parse_error(spec.error().message));
  return spec;
}

// The smallest set bit of `bits` at or above `from`.
std::optional<unsigned> next_bit(std::uint64_t bits, unsigned from) {
  if (from > 63) return std::nullopt;
  const std::uint64_t rest = bits >> from;
  if (rest == 0) return std::nullopt;
  return from + static_cast<unsigned>(std::countr_zero(rest));
}

// The first wall-clock reading at or after `from` that matches every field, jumping field by
// field: a field without a match further on moves the next larger unit on and starts it over.
std::optional<sys_seconds> next_reading(const CronSpec& spec, sys_seconds from) {
  using namespace std::chrono;
  int year_steps = 0;
  int last_year = static_cast<int>(year_month_day{floor<days>(from)}.year());
  for (;;) {
    const sys_days day = floor<days>(from);
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year());
    if (y != last_year && ++year_steps > kMaxYearSteps) return std::nullopt;
    last_year = y;
    if (y > kLastSearchYear) return std::nullopt;
    const auto allowed_year = spec.year_from(y);
    if (!allowed_year || *allowed_year > kLastSearchYear) return std::nullopt;
    if (*allowed_year != y) {
      from = sys_days{year{*allowed_year} / January / 1};
      continue;
    }
    const unsigned mo = static_cast<unsigned>(ymd.month());
    const auto month_match = next_bit(spec.month.bits, mo);
    if (!month_match || *month_match > 12) {
      from = sys_days{year{y + 1} / January / 1};
      continue;
    }
    if (*month_match != mo) {
      from = sys_days{year{y} / month{*month_match} / 1};
      continue;
    }
    if (!spec.day_matches(day)) {
      const sys_days month_end = sys_days{year{y} / month{mo} / last};
      sys_days d = day + days{1};
      while (d <= month_end && !spec.day_matches(d)) d += days{1};
      from = d;  // the matching day, or the first of the next month
      continue;
    }
    const hh_mm_ss tod{from - day};
    const auto h = static_cast<unsigned>(tod.hours().count());
    const auto mi = static_cast<unsigned>(tod.minutes().count());
    const auto s = static_cast<unsigned>(tod.seconds().count());
    const auto hour_match = next_bit(spec.hour.bits, h);
    if (!hour_match || *hour_match > 23) {
      from = day + days{1};
      continue;
    }
    if (*hour_match != h) {
      from = day + hours{*hour_match};
      continue;
    }
    const auto minute_match = next_bit(spec.minute.bits, mi);
    if (!minute_match || *minute_match > 59) {
      from = day + hours{h + 1};
      continue;
    }
    if (*minute_match != mi) {
      from = day + hours{h} + minutes{*minute_match};
      continue;
    }
    const auto second_match = next_bit(spec.second.bits, s);
    if (!second_match || *second_match > 59) {
      from = day + hours{h} + minutes{mi + 1};
      continue;
    }
    return day + hours{h} + minutes{mi} + seconds{*second_match};
  }
}

}  // namespace

std::string cron_normalize(std::string_view cron) {
  std::vector<std::string> fields = cron_fields(cron);
  const std::size_t n = fields.size();
  if (n < 5 || n > 7) return join(fields, " ");
  std::string& weekday = fields[n == 5 ? 4 : 5];
  std::vector<std::string> pieces;
  for (std::string_view piece : split(weekday, ',')) pieces.push_back(renumber_weekday_piece(piece));
  weekday = join(pieces, ",");
  return (n == 5 ? "0 " : "") + join(fields, " ");
}

base::Error cron_parse_error(std::string_view message) {
  return base::Error(fmt::format("Couldn't parse cron expression: {}", message), base::kInvalidInput);
}

base::Status cron_validate(std::string_view cron) {
  VTRY(parse(cron));
  return {};
}

base::Result<std::int64_t> cron_next_after(std::string_view cron, std::int64_t after) {
  const CronSpec spec = VTRY(parse(cron));
  auto local = base::local_date_time(after);
  if (!local) {
    if (local.error().is(base::kInvalidInput))
      return base::fail(base::Error(fmt::format("Invalid `after` unix timestamp: {}", after), base::kInvalidInput));
    return base::fail(std::move(local).error());
  }
  if (!spec.days_can_match()) return base::fail(base::Error(std::string(kNoFuture)));
  // Readings are wall-clock times written as if they were UTC.
  sys_seconds from{std::chrono::seconds(after + local->offset_seconds + 1)};
  for (;;) {
    const auto reading = next_reading(spec, from);
    if (!reading) return base::fail(base::Error(std::string(kNoFuture)));
    const base::LocalInstant at = VTRY(base::local_instant(*reading));
    // A skipped reading's `first` is the first instant after the gap; a repeated one's the earlier.
    const std::int64_t instant = std::chrono::floor<std::chrono::seconds>(at.first.time_since_epoch()).count();
    if (instant > after) return instant;
    from = *reading + std::chrono::seconds(1);  // an earlier pass of a repeated hour: look further on
  }
}

}  // namespace vantlecor::time_resolution
