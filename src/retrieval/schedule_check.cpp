#include "retrieval/schedule_check.h"

#include <fmt/format.h>

#include <optional>

#include "base/local_time.h"
#include "base/time.h"

namespace vantlecor::retrieval {

namespace {

// The wall-clock reading of an RFC 3339 text in the offset it is written with.
std::optional<std::chrono::sys_seconds> written_reading(std::string_view text) {
  const auto zoned = base::parse_rfc3339_zoned(text);
  if (!zoned) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(zoned->time) + zoned->offset;
}

// "%A, %b %d, %Y" of a reading.
std::string date_text(std::chrono::sys_seconds reading) {
  const auto day = std::chrono::floor<std::chrono::days>(reading);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::weekday weekday(day);
  return fmt::format("{}, {} {:02}, {:04}", base::english_weekday_name(weekday.c_encoding()),
                     base::english_month_abbrev(static_cast<unsigned>(ymd.month())), static_cast<unsigned>(ymd.day()),
                     static_cast<int>(ymd.year()));
}

// "%A, %b %d, %Y %I:%M %p" of a reading.
std::string date_time_text(std::chrono::sys_seconds reading) {
  const auto day = std::chrono::floor<std::chrono::days>(reading);
  const std::chrono::hh_mm_ss time(reading - day);
  const auto hour = static_cast<unsigned>(time.hours().count());
  const unsigned twelve = hour % 12 == 0 ? 12 : hour % 12;
  return fmt::format("{} {:02}:{:02} {}", date_text(reading), twelve, static_cast<unsigned>(time.minutes().count()),
                     hour < 12 ? "AM" : "PM");
}

std::string event_time(const storage::CalendarEventRow& event) {
  const auto zoned = base::parse_rfc3339_zoned(event.start_at);
  if (!zoned) return event.start_at;
  if (event.all_day) return date_text(std::chrono::floor<std::chrono::seconds>(zoned->time));
  return date_time_text(std::chrono::floor<std::chrono::seconds>(zoned->time) + zoned->offset);
}

}  // namespace

std::string schedule_period(const TimeWindow& window) {
  const auto min = window.min_timestamp ? written_reading(*window.min_timestamp) : std::nullopt;
  if (!min) return "the period you asked about";
  const auto max = window.max_timestamp ? written_reading(*window.max_timestamp) : std::nullopt;
  if (!max) return date_text(*min);
  const auto end = *max - std::chrono::seconds(1);
  if (std::chrono::floor<std::chrono::days>(end) == std::chrono::floor<std::chrono::days>(*min)) return date_text(*min);
  return date_text(*min) + " through " + date_text(end);
}

std::string schedule_text(std::string_view period, const std::vector<storage::CalendarEventRow>& upcoming) {
  std::string text = "Schedule check for " + std::string(period) +
                     ": I looked at the user's calendar and connected channels — there are no events scheduled and "
                     "nothing awaiting their reply in that window.";
  if (upcoming.empty()) return text + " There are no upcoming calendar events on record either.";
  text += "\n\nThe user's next upcoming calendar events (these fall AFTER the window above, not within it) are:";
  for (const auto& event : upcoming)
    text += "\n- " + event.title.value_or("(untitled event)") + " — " + event_time(event);
  return text;
}

ContextSource schedule_check(const TimeWindow& window, const StorageSources& sources) {
  const std::string now = bound_from_now(*sources.clock);
  const std::string until = bound_from_now(*sources.clock, kScheduleLookahead);
  using Events = std::vector<storage::CalendarEventRow>;
  const auto upcoming = run_storage_step<Events>(
      *sources.steps,
      [&] {
        return storage::query_calendar_events(*sources.storage, now, until, std::nullopt, kScheduleUpcomingEvents);
      },
      {});
  return {.content_item_id = "synthetic:schedule-status",
          .source_type = "ScheduleStatus",
          .source_id = {},
          .title = "Schedule check",
          .app_name = "Calendar",
          .timestamp = now,
          .chunk_text = schedule_text(schedule_period(window), upcoming.value_or(Events{})),
          .similarity = 1.0f};
}

}  // namespace vantlecor::retrieval
