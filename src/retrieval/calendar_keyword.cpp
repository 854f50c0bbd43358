#include "retrieval/calendar_keyword.h"

#include <algorithm>
#include <unordered_set>

#include "base/log.h"
#include "retrieval/steps.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::int64_t kMinThreshold = 25;
constexpr std::int64_t kRangeShareDivisor = 20;  // a keyword may match up to 5 % of the range
constexpr std::size_t kEventsPerKeyword = 10;

void warn_keyword(std::string_view message, const base::Error& error, const std::string& keyword) {
  log::warn(kRetrievalTarget, message, {log::text("error", error.chain()), log::text("keyword", keyword)});
}

}  // namespace

std::vector<storage::CalendarEventRow> retrieve_calendar_by_keyword(storage::Storage& storage, std::string_view since,
                                                                    std::string_view until,
                                                                    const std::vector<std::string>& keywords) {
  const auto in_range = storage::count_calendar_events_in_range(storage, since, until);
  const std::int64_t threshold = std::max(kMinThreshold, in_range.value_or(0) / kRangeShareDivisor);

  std::vector<storage::CalendarEventRow> out;
  std::unordered_set<std::string> seen;
  for (const std::string& keyword : keywords) {
    auto hits = storage::count_calendar_keyword_hits(storage, since, until, keyword);
    if (!hits) {
      warn_keyword("calendar keyword probe: storage error", hits.error(), keyword);
      continue;
    }
    const std::int64_t count = std::max<std::int64_t>(*hits, 0);
    if (count == 0 || count > threshold) continue;
    auto rows = storage::query_calendar_events(storage, since, until, keyword, kEventsPerKeyword);
    if (!rows) {
      warn_keyword("retrieve_calendar_by_keyword: storage error", rows.error(), keyword);
      continue;
    }
    for (auto& row : *rows) {
      if (seen.insert(row.server_event_id).second) out.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace vantlecor::retrieval
