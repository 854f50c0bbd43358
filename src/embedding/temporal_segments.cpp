#include "embedding/temporal_segments.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/text.h"

namespace vantlecor::embedding {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// The layout of the two long patterns is part of them: every line after the first is indented
// by twelve spaces, and the extended flag ignores the layout and the comments.
constexpr std::string_view kAbsoluteDateline = R"((?ix)
            \b
            (?: (?:mon|tues|wednes|thurs|fri|satur|sun)day ,?\s+ )?   # optional weekday
            (jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*   # 1: month
            \s+ (\d{1,2}) ,? \s+ (\d{4})                             # 2: day, 3: year
            (?: \s+ (\d{1,2}) : (\d{2}) \s* ([ap]m) )?               # 4/5/6: optional time
            )";
constexpr std::string_view kRelativeDateline = R"((?ix)
            \b (today|yesterday) \b                                  # 1: which
            (?: \s+ at )?
            (?: \s+ (\d{1,2}) : (\d{2}) \s* ([ap]m) )?               # 2/3/4: optional time
            )";
constexpr std::string_view kBareTime = R"((?i)\b(\d{1,2}):(\d{2})\s*([ap]m)\b)";

constexpr std::array<std::string_view, 12> kMonthAbbreviations = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                  "jul", "aug", "sep", "oct", "nov", "dec"};

// ASCII decimal digits only: a Unicode digit the patterns accept reads as no number.
std::optional<unsigned> dateline_number(std::string_view digits) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A time of day from three optional groups starting at `first`; midnight when they are absent
// or give no time.
std::chrono::minutes dateline_time_or_midnight(const base::RegexMatch& m, std::string_view line, std::size_t first) {
  if (m.group(line, first).empty()) return std::chrono::minutes(0);
  return parse_clock_time(m.group(line, first), m.group(line, first + 1), m.group(line, first + 2))
      .value_or(std::chrono::minutes(0));
}

struct LineDay {
  std::optional<base::SystemTime> start;
  std::optional<sys_days> day;
};

class SegmentWalk {
 public:
  explicit SegmentWalk(const TimeReference& reference)
      : reference_(reference),
        reference_day_(
            std::chrono::floor<std::chrono::days>(std::chrono::floor<std::chrono::seconds>(reference.instant) +
                                                  std::chrono::seconds(reference.offset_seconds))) {}

  // Reads one line; the running start and day as they stand after it.
  LineDay read(std::string_view line) {
    const DatelinePatterns& patterns = dateline_patterns();
    if (auto m = patterns.absolute.find(line)) {
      read_absolute(*m, line);
    } else if (auto r = patterns.relative.find(line)) {
      const bool yesterday = base::ascii_lower(r->group(line, 1)) == "yesterday";
      set(reference_day_ - std::chrono::days(yesterday ? 1 : 0), dateline_time_or_midnight(*r, line, 2));
    } else if (auto b = patterns.bare_time.find(line)) {
      if (auto time = parse_clock_time(b->group(line, 1), b->group(line, 2), b->group(line, 3))) {
        set(current_.day.value_or(reference_day_), *time);
      }
    }
    return current_;
  }

 private:
  void read_absolute(const base::RegexMatch& m, std::string_view line) {
    const std::string month_name = base::ascii_lower(m.group(line, 1));
    const auto month = std::find(kMonthAbbreviations.begin(), kMonthAbbreviations.end(), month_name);
    const auto day = dateline_number(m.group(line, 2));
    const auto year = dateline_number(m.group(line, 3));
    if (month == kMonthAbbreviations.end() || !day || !year) return;
    const year_month_day date{std::chrono::year(static_cast<int>(*year)),
                              std::chrono::month(static_cast<unsigned>(month - kMonthAbbreviations.begin() + 1)),
                              std::chrono::day(*day)};
    if (!date.ok()) return;
    set(sys_days(date), dateline_time_or_midnight(m, line, 4));
  }

  // The local `day` at `time`, as UTC and never after the reference.
  void set(sys_days day, std::chrono::minutes time) {
    base::SystemTime start = base::SystemTime(day) + time - std::chrono::seconds(reference_.offset_seconds);
    if (start > reference_.instant) start = reference_.instant;
    current_.start = start;
    current_.day = day;
  }

  const TimeReference reference_;
  const sys_days reference_day_;
  LineDay current_;
};

// The lines of `text` at line feeds (a carriage return before one dropped), each repeat of the
// line kept just before it (same trimmed text) left out.
std::vector<std::string_view> segment_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::optional<std::string_view> previous;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t feed = text.find('\n', from);
    std::string_view line = text.substr(from, feed == std::string_view::npos ? std::string_view::npos : feed - from);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = base::trim_unicode(line);
    if (!previous || *previous != trimmed) {
      lines.push_back(line);
      previous = trimmed;
    }
    if (feed == std::string_view::npos) break;
    from = feed + 1;
  }
  return lines;
}

// Joins `lines` [first, last) with "\n" and takes the latest start among them.
TemporalSegment make_segment(const std::vector<std::string_view>& lines, const std::vector<LineDay>& days,
                             std::size_t first, std::size_t last) {
  TemporalSegment segment;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) segment.text += '\n';
    segment.text += lines[i];
    if (days[i].start && (!segment.start || *days[i].start > *segment.start)) segment.start = days[i].start;
  }
  return segment;
}

}  // namespace

const DatelinePatterns& dateline_patterns() {
  static const DatelinePatterns patterns{base::Regex("absolute dateline", kAbsoluteDateline),
                                         base::Regex("relative dateline", kRelativeDateline),
                                         base::Regex("bare time", kBareTime)};
  return patterns;
}

std::optional<std::chrono::minutes> parse_clock_time(std::string_view hour, std::string_view minute,
                                                     std::string_view meridiem) {
  const auto h = dateline_number(hour);
  const auto m = dateline_number(minute);
  if (!h || !m || *m > 59) return std::nullopt;
  const bool pm = base::ascii_lower(meridiem) == "pm";
  const unsigned hour_of_day = *h == 12 ? (pm ? 12 : 0) : (pm ? *h + 12 : *h);
  if (hour_of_day > 23) return std::nullopt;
  return std::chrono::hours(hour_of_day) + std::chrono::minutes(*m);
}

std::vector<TemporalSegment> temporal_segments(std::string_view text, const TimeReference& reference) {
  if (base::trim_unicode(text).empty()) return {};
  const std::vector<std::string_view> lines = segment_lines(text);
  SegmentWalk walk(reference);
  std::vector<LineDay> days;
  days.reserve(lines.size());
  for (std::string_view line : lines) days.push_back(walk.read(line));

  std::vector<sys_days> distinct;
  for (const auto& d : days) {
    if (d.day && std::find(distinct.begin(), distinct.end(), *d.day) == distinct.end()) distinct.push_back(*d.day);
  }
  if (distinct.size() <= 1) return {make_segment(lines, days, 0, lines.size())};

  std::vector<TemporalSegment> segments;
  std::size_t run = 0;
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    if (i == lines.size() || days[i].day != days[run].day) {
      segments.push_back(make_segment(lines, days, run, i));
      run = i;
    }
  }
  return segments;
}

}  // namespace vantlecor::embedding
