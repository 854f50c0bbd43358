#include "base/time.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"

namespace vantlecor::base {

namespace {

using namespace std::chrono;

constexpr std::string_view kShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kRange = "input is out of range";
constexpr std::string_view kTrailing = "trailing input";

std::string fraction_text(std::int64_t ns, Fraction fraction) {
  switch (fraction) {
    case Fraction::None: return {};
    case Fraction::Millis: return fmt::format(".{:03}", ns / 1'000'000);
    case Fraction::Micros: return fmt::format(".{:06}", ns / 1'000);
    case Fraction::Nanos: return fmt::format(".{:09}", ns);
    case Fraction::Auto:
      if (ns == 0) return {};
      if (ns % 1'000'000 == 0) return fmt::format(".{:03}", ns / 1'000'000);
      if (ns % 1'000 == 0) return fmt::format(".{:06}", ns / 1'000);
      return fmt::format(".{:09}", ns);
    case Fraction::Trimmed: {
      if (ns == 0) return {};
      std::string digits = fmt::format("{:09}", ns);
      digits.erase(digits.find_last_not_of('0') + 1);
      return "." + digits;
    }
  }
  return {};
}

// Date and time of day (with fraction) of `t` shifted by `offset`, without any zone suffix.
std::string local_text(SystemTime t, minutes offset, Fraction fraction) {
  const auto local = t + offset;
  const auto day = floor<days>(local);
  const auto ns = duration_cast<nanoseconds>(local - day);
  const year_month_day ymd(day);
  const hh_mm_ss hms(ns);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), fraction_text(hms.subseconds().count(), fraction));
}

// A cursor over the text that reads fixed-width fields.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  // Reads exactly `width` decimal digits.
  Result<int> digits(int width) {
    int value = 0;
    for (int i = 0; i < width; ++i) {
      if (done()) return fail(std::string(kShort));
      const char c = text_[pos_];
      if (c < '0' || c > '9') return fail(std::string(kInvalid));
      value = value * 10 + (c - '0');
      ++pos_;
    }
    return value;
  }

  // Reads one character that must be one of `allowed`.
  Status expect(std::string_view allowed) {
    if (done()) return fail(std::string(kShort));
    if (allowed.find(text_[pos_]) == std::string_view::npos) return fail(std::string(kInvalid));
    ++pos_;
    return {};
  }

  // Reads one or more digits as nanoseconds; digits past the ninth are cut off.
  Result<std::int64_t> fraction() {
    std::int64_t ns = 0;
    int count = 0;
    while (!done() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (count < 9) ns = ns * 10 + (text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return fail(done() ? std::string(kShort) : std::string(kInvalid));
    for (; count < 9; ++count) ns *= 10;
    return ns;
  }

  void skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

Result<sys_days> read_date(Reader& in) {
  const int y = VTRY(in.digits(4));
  VTRY(in.expect("-"));
  const int m = VTRY(in.digits(2));
  VTRY(in.expect("-"));
  const int d = VTRY(in.digits(2));
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return fail(std::string(kRange));
  return sys_days(ymd);
}

}  // namespace

std::string format_rfc3339(SystemTime t, Fraction fraction, Zone zone) {
  return local_text(t, minutes{0}, fraction) + (zone == Zone::Z ? "Z" : "+00:00");
}

std::string format_rfc3339_at(SystemTime t, minutes offset, Fraction fraction) {
  const char sign = offset < minutes{0} ? '-' : '+';
  const auto magnitude = offset < minutes{0} ? -offset.count() : offset.count();
  return local_text(t, offset, fraction) + fmt::format("{}{:02}:{:02}", sign, magnitude / 60, magnitude % 60);
}

Result<ZonedInstant> parse_rfc3339_zoned(std::string_view text) {
  Reader in(text);
  const sys_days day = VTRY(read_date(in));
  VTRY(in.expect("Tt "));
  const int hh = VTRY(in.digits(2));
  VTRY(in.expect(":"));
  const int mm = VTRY(in.digits(2));
  VTRY(in.expect(":"));
  const int ss = VTRY(in.digits(2));
  std::int64_t ns = 0;
  if (!in.done() && in.peek() == '.') {
    in.skip();
    ns = VTRY(in.fraction());
  }
  if (in.done()) return fail(std::string(kShort));
  minutes offset{0};
  if (in.peek() == 'Z' || in.peek() == 'z') {
    in.skip();
  } else {
    const char sign = in.peek();
    VTRY(in.expect("+-"));
    const int oh = VTRY(in.digits(2));
    VTRY(in.expect(":"));
    const int om = VTRY(in.digits(2));
    if (oh > 23 || om > 59) return fail(std::string(kRange));
    offset = minutes{(sign == '-' ? -1 : 1) * (oh * 60 + om)};
  }
  if (!in.done()) return fail(std::string(kTrailing));
  // A leap second (":60") is read as the first instant of the next minute.
  if (hh > 23 || mm > 59 || ss > 60) return fail(std::string(kRange));

  // Whole seconds first, so a date far outside the clock's range is caught before the
  // nanosecond arithmetic could overflow.
  const std::int64_t secs = duration_cast<seconds>(day.time_since_epoch()).count() + hh * 3600 + mm * 60 + ss -
                            duration_cast<seconds>(offset).count();
  constexpr std::int64_t kMaxSecs = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (secs > kMaxSecs || secs < -kMaxSecs) return fail(std::string(kRange));
  return ZonedInstant{SystemTime(nanoseconds(secs * 1'000'000'000 + ns)), offset};
}

Result<SystemTime> parse_rfc3339(std::string_view text) {
  auto zoned = VTRY(parse_rfc3339_zoned(text));
  return zoned.time;
}

std::string format_date(sys_days day) {
  const year_month_day ymd(day);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::string format_date(SystemTime t) { return format_date(floor<days>(t)); }

Result<sys_days> parse_date(std::string_view text) {
  Reader in(text);
  const sys_days day = VTRY(read_date(in));
  if (!in.done()) return fail(std::string(kTrailing));
  return day;
}

namespace {

// An unsigned 32-bit number: an optional '+', then at least one ASCII digit, nothing else.

}  // namespace

std::optional<std::uint32_t> read_clock_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::chrono::seconds> parse_colon_number(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hours = read_clock_number(trim_unicode(text.substr(0, colon)));
  const auto minutes = read_clock_number(trim_unicode(text.substr(colon + 1)));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return std::chrono::hours(*hours) + std::chrono::minutes(*minutes);
}

}  // namespace vantlecor::base
