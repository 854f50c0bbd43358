#include "retrieval/calendar.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::uint32_t kCalendarLimit = 30;
constexpr auto kLookAhead = std::chrono::seconds(1'209'600);  // 14 days, when only the start is given
constexpr auto kLookBack = std::chrono::seconds(604'800);     // 7 days, when only the end is given
constexpr std::string_view kLocalCalendarLabel = "local-calendar";
constexpr std::string_view kUntitledEvent = "(untitled event)";
constexpr std::string_view kCalendarSourceType = "CalendarEvent";
constexpr std::string_view kSeparator = " \u2014 ";

// "Monday, Jan 05, 2026": the date part of the event line.
std::string date_text(int year, unsigned month, unsigned day, unsigned weekday) {
  return fmt::format("{}, {} {:02}, {:04}", base::english_weekday_name(weekday), base::english_month_abbrev(month),
                     day, year);
}

// The UTC date of an all-day event.
std::string utc_date_text(base::SystemTime at) {
  const auto day = std::chrono::floor<std::chrono::days>(at);
  const std::chrono::year_month_day ymd{day};
  return date_text(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                   std::chrono::weekday{day}.c_encoding());
}

// The local date and 12-hour time of a timed event; none when the zone cannot place it.
std::optional<std::string> local_time_text(base::SystemTime at) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
  auto local = base::local_date_time(seconds);
  if (!local) return std::nullopt;
  const unsigned hour12 = local->hour % 12 == 0 ? 12 : local->hour % 12;
  return fmt::format("{} {:02}:{:02} {}", date_text(local->year, local->month, local->day, local->weekday), hour12,
                     local->minute, local->hour < 12 ? "AM" : "PM");
}

std::string when_text(const storage::CalendarEventRow& row) {
  auto at = base::parse_rfc3339(row.start_at);
  if (!at) return row.start_at;
  if (row.all_day) return utc_date_text(*at);
  return local_time_text(*at).value_or(row.start_at);
}

bool has_text(const std::optional<std::string>& text) { return text && !base::trim_unicode(*text).empty(); }

RetrievalCandidate event_candidate(storage::CalendarEventRow row, std::string_view label) {
  std::string title = row.title ? std::move(*row.title) : std::string(kUntitledEvent);
  std::string text = when_text(row);
  text += kSeparator;
  text += title;
  if (has_text(row.location)) {
    text += kSeparator;
    text += *row.location;
  }
  if (has_text(row.description)) {
    text += '\n';
    text += *row.description;
  }
  return {.id = "calendar:" + row.server_event_id,
          .source_type = std::string(kCalendarSourceType),
          .title = std::move(title),
          .timestamp = std::move(row.start_at),
          .text = std::move(text),
          .hits = {{.retriever = std::string(label), .rank = 1, .score = 1.0f}},
          .source_id = std::move(row.organizer_email),
          .origin = std::nullopt,
          .interruption_level = std::nullopt,
          .score = 1.0f,
          .email = std::nullopt};
}

}  // namespace

std::vector<RetrievalCandidate> calendar_events_to_candidates(std::vector<storage::CalendarEventRow> rows,
                                                              std::string_view label) {
  std::vector<RetrievalCandidate> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(event_candidate(std::move(row), label));
  return out;
}

std::vector<RetrievalCandidate> retrieve_local_calendar(const std::optional<TimeWindow>& window,
                                                        const StorageSources& sources) {
  if (!window || (!window->min_timestamp && !window->max_timestamp)) return {};
  const std::string since = window->min_timestamp.value_or(bound_from_now(*sources.clock, -kLookBack));
  const std::string until = window->max_timestamp.value_or(bound_from_now(*sources.clock, kLookAhead));
  auto rows = run_storage_step<std::vector<storage::CalendarEventRow>>(
      *sources.steps,
      [&] { return storage::query_calendar_events(*sources.storage, since, until, std::nullopt, kCalendarLimit); },
      {.join = "retrieve_local_calendar: join error", .storage = "retrieve_local_calendar: storage error"});
  if (!rows) return {};
  return calendar_events_to_candidates(std::move(*rows), kLocalCalendarLabel);
}

}  // namespace vantlecor::retrieval
