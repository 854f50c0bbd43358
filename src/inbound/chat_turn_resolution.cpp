#include "inbound/chat_turn_resolution.h"

#include <algorithm>

#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"
#include "embedding/temporal_segments.h"
#include "retrieval/structured.h"

namespace vantlecor::inbound {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Monday 0 .. Sunday 6, from the first three letters of a weekday word.
std::optional<unsigned> turn_weekday_from_word(std::string_view lowered) {
  static constexpr std::string_view kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  if (lowered.size() < 3) return std::nullopt;
  for (unsigned i = 0; i < 7; ++i) {
    if (lowered.substr(0, 3) == kDays[i]) return i;
  }
  return std::nullopt;
}

unsigned turn_monday_weekday(sys_days day) { return (std::chrono::weekday(day).c_encoding() + 6) % 7; }

// The date a turn's dateline names, before the clamp; none drops the turn.
std::optional<sys_days> turn_dateline_date(const inference::RawWhen& when, std::string_view kind,
                                           const ObservationAnchor& anchor, sys_days running,
                                           std::chrono::minutes time) {
  const std::string value = base::ascii_lower(base::trim_unicode(when.value));
  if (kind == "clock") return running;
  if (kind == "absolute") {
    auto date = base::parse_date(base::trim_unicode(when.value));
    if (!date) return std::nullopt;
    return *date;
  }
  if (kind == "relative") {
    if (value == "today") return anchor.local_date;
    if (value == "yesterday") return anchor.local_date - days(1);
    return std::nullopt;
  }
  if (kind == "weekday") {
    const auto named = turn_weekday_from_word(value);
    if (!named) return std::nullopt;
    const unsigned back = (turn_monday_weekday(anchor.local_date) + 7 - *named) % 7;
    sys_days date = anchor.local_date - days(back);
    const auto utc = base::SystemTime(date) + time - std::chrono::seconds(anchor.utc_offset);
    if (utc > anchor.at) date -= days(7);
    return date;
  }
  return std::nullopt;
}

}  // namespace

ObservationAnchor observation_anchor_at(base::SystemTime at, std::int32_t utc_offset) {
  const auto local = std::chrono::floor<std::chrono::seconds>(at) + std::chrono::seconds(utc_offset);
  return ObservationAnchor{std::chrono::floor<days>(local), at, utc_offset};
}

ObservationAnchor observation_anchor(base::SystemTime at) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at).time_since_epoch().count();
  const auto local = base::local_date_time(seconds);
  return observation_anchor_at(at, local ? static_cast<std::int32_t>(local->offset_seconds) : 0);
}

bool compare_sender_names(std::string_view a, std::string_view b) {
  const std::string x = retrieval::collapse_whitespace(a);
  const std::string y = retrieval::collapse_whitespace(b);
  if (x.empty() || y.empty()) return false;
  return x == y || x.find(y) != std::string::npos || y.find(x) != std::string::npos;
}

std::optional<std::chrono::minutes> parse_clock_time(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode(text);
  const auto m = embedding::dateline_patterns().bare_time.find(trimmed);
  if (!m) return std::nullopt;
  return embedding::parse_clock_time(m->group(trimmed, 1), m->group(trimmed, 2), m->group(trimmed, 3));
}

std::optional<std::pair<base::SystemTime, sys_days>> local_to_utc_clamped(const ObservationAnchor& anchor,
                                                                          sys_days date, std::chrono::minutes time) {
  // The calendar's range: the years the date library can name.
  constexpr auto kFirst = sys_days(std::chrono::year(-32767) / 1 / 1);
  constexpr auto kLast = sys_days(std::chrono::year(32767) / 12 / 31);
  const std::chrono::seconds local_seconds = time;
  std::chrono::seconds utc_seconds = local_seconds - std::chrono::seconds(anchor.utc_offset);
  sys_days day = date;
  while (utc_seconds < std::chrono::seconds(0)) {
    utc_seconds += days(1);
    day -= days(1);
  }
  while (utc_seconds >= days(1)) {
    utc_seconds -= days(1);
    day += days(1);
  }
  if (day < kFirst || day > kLast) return std::nullopt;
  const base::SystemTime utc = base::SystemTime(day) + utc_seconds;
  return std::pair{std::min(utc, anchor.at), date};
}

std::vector<CapturedTurn> resolve_turns(std::vector<inference::RawTurn> turns, const ObservationAnchor& anchor,
                                        const std::vector<std::string>& owner_names, std::string_view captured) {
  const std::string haystack = retrieval::collapse_whitespace(captured);
  sys_days running = anchor.local_date;
  std::vector<CapturedTurn> out;
  for (inference::RawTurn& turn : turns) {
    const std::string_view text = base::trim_unicode(turn.text);
    if (text.empty()) continue;
    if (haystack.find(retrieval::collapse_whitespace(text)) == std::string::npos) continue;
    const std::string kind = base::ascii_lower(base::trim_unicode(turn.when.kind));
    if (kind.empty()) continue;
    const auto time = parse_clock_time(turn.when.time);
    if (!time) continue;
    const auto date = turn_dateline_date(turn.when, kind, anchor, running, *time);
    if (!date) continue;
    const auto resolved = local_to_utc_clamped(anchor, *date, *time);
    if (!resolved) continue;
    running = resolved->second;
    CapturedTurn kept;
    kept.sender = std::string(base::trim_unicode(turn.sender));
    kept.text = std::string(text);
    kept.content_time = resolved->first;
    kept.is_from_user = std::any_of(owner_names.begin(), owner_names.end(),
                                    [&](const std::string& name) { return compare_sender_names(kept.sender, name); });
    out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace vantlecor::inbound
