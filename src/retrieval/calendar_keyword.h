// The calendar searched by the words of a question that names no span: events whose title or
// location holds a keyword, over a wide range around now. A keyword is first counted, and one
// that matches too large a share of the range ("meeting") is skipped, so that only distinctive
// words ("Falcon", "dentist") pull events in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "storage/calendar_events.h"

namespace vantlecor::retrieval {

// For each keyword in order: its hits in [since, until] are counted, and when there are some
// but no more than max(25, events in range / 20), its 10 earliest events are fetched. Each
// event comes once, at the place of the first keyword that found it. A failed count or fetch
// costs only that keyword ("calendar keyword probe: storage error" or
// "retrieve_calendar_by_keyword: storage error", with the fields `error` and `keyword`); a
// failed range count only sets the threshold to 25. Blocks: the caller runs it as a step.
std::vector<storage::CalendarEventRow> retrieve_calendar_by_keyword(storage::Storage& storage, std::string_view since,
                                                                    std::string_view until,
                                                                    const std::vector<std::string>& keywords);

}  // namespace vantlecor::retrieval
