// When a question about an upcoming period (tomorrow, next week) found nothing at all, one
// synthetic source says so in words: the calendar and the connected channels are empty for
// that period, and here are the next three events after it. Dates read in the offset each
// text is written in, with English names whatever the locale.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/steps.h"
#include "storage/calendar_events.h"

namespace vantlecor::retrieval {

inline constexpr std::size_t kScheduleUpcomingEvents = 3;
inline constexpr std::chrono::days kScheduleLookahead{90};

// "Tuesday, Mar 10, 2026" for a window of that date (the end taken one second before `max`),
// two dates joined by " through " for a longer one, the date of `min` alone when `max` is
// absent or unreadable, else "the period you asked about".
std::string schedule_period(const TimeWindow& window);

// The finding for `period`, then the upcoming events (title or "(untitled event)", and the
// start: a date for an all-day event, a date and time otherwise, the stored text when it is
// not RFC 3339), or the sentence saying there are none.
std::string schedule_text(std::string_view period, const std::vector<storage::CalendarEventRow>& upcoming);

// The "synthetic:schedule-status" source for the window, reading the three events that start
// in the next 90 days as one step of `sources.steps`; a failed read counts as none. Never fails.
ContextSource schedule_check(const TimeWindow& window, const StorageSources& sources);

}  // namespace vantlecor::retrieval
