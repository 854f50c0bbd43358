// The calendar side of a question about a span of time: the vault's merged calendar events
// whose start lies in the span, each as one readable line (when, what, where) and its
// description. The same conversion serves the events a keyword probe finds.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/steps.h"
#include "storage/calendar_events.h"

namespace vantlecor::retrieval {

// The 30 earliest events starting in the window, labelled "local-calendar". Without a window,
// or with neither bound, nothing is read. A window with only its lower bound reaches 14 days
// past now; one with only its upper bound starts 7 days before now. Bounds go to the query as
// text. A failed read ("retrieve_local_calendar: storage error" or "... join error") gives none.
std::vector<RetrievalCandidate> retrieve_local_calendar(const std::optional<TimeWindow>& window,
                                                        const StorageSources& sources);

// One "CalendarEvent" candidate per row, in order, each with one hit `label` at rank 1 and
// score 1.0. Its text is "Monday, Jan 05, 2026 03:30 PM — Team sync — Room 4" and the
// description on the next line: local time for a timed event, the UTC date alone for an
// all-day one, the start as stored when it does not parse; a blank location or description
// is left out; an absent title reads "(untitled event)".
std::vector<RetrievalCandidate> calendar_events_to_candidates(std::vector<storage::CalendarEventRow> rows,
                                                              std::string_view label);

}  // namespace vantlecor::retrieval
