#include "agent/tools/list_calendar.h"

#include <chrono>

#include "agent/tools/conventions.h"
#include "base/local_time.h"
#include "storage/calendar_events.h"

namespace vantlecor::agent::tools {

namespace list_calendar_impl {

namespace rec = base::record;

struct Args {
  std::optional<std::string> min_timestamp;
  std::optional<std::string> max_timestamp;
  std::optional<std::string> keyword;
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, min_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, max_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, keyword, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultLimit = 20;
constexpr std::uint32_t kMaxLimit = 100;
constexpr std::chrono::hours kDefaultBack{12};
constexpr std::chrono::days kDefaultAhead{7};

base::Json event_json(const storage::CalendarEventRow& row) {
  const auto local = row.all_day ? base::format_local_date : base::format_local_datetime;
  return {{"id", row.server_event_id},
          {"title", text_or_null(row.title)},
          {"start", local(row.start_at)},
          {"end", local(row.end_at)},
          {"all_day", row.all_day},
          {"location", text_or_null(row.location)},
          {"organizer", text_or_null(row.organizer_email)},
          {"attendees_json", text_or_null(row.attendees_json)},
          {"description", text_or_null(row.description)}};
}

class ListCalendarTool final : public AgentTool {
 public:
  std::string_view name() const override { return kListCalendarName; }
  std::string_view description() const override { return kListCalendarDescription; }
  base::Json parameters() const override {
    return tool_schema({
        {"min_timestamp", schema_min_timestamp_prop()},
        {"max_timestamp", schema_max_timestamp_prop()},
        {"keyword", string_property("Optional substring (case-insensitive) \u2014 matches against event title or "
                                    "location.")},
        {"limit", integer_property("Max events to return (default 20, max 100).", 1, kMaxLimit)},
    });
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    // One reading of the clock serves both defaults; given bounds are used as written.
    const base::SystemTime now = tool_clock(context).now();
    const std::string from = args->min_timestamp ? *args->min_timestamp : utc_bound(now - kDefaultBack);
    const std::string until = args->max_timestamp ? *args->max_timestamp : utc_bound(now + kDefaultAhead);
    const std::uint32_t limit = clamp_limit(args->limit, kDefaultLimit, kMaxLimit);
    auto rows = run_vault_job(kListCalendarName, [&] {
      return storage::query_calendar_events(**storage, from, until, args->keyword, limit);
    });
    if (!rows) return std::unexpected(rows.error());
    base::Json events = base::Json::array();
    for (const auto& row : *rows) events.push_back(event_json(row));
    const std::size_t count = events.size();
    return base::Json{{"events", std::move(events)}, {"count", count}, {"times_are_local", true}};
  }
};

}  // namespace list_calendar_impl

std::shared_ptr<const AgentTool> list_calendar_tool() {
  return std::make_shared<list_calendar_impl::ListCalendarTool>();
}

}  // namespace vantlecor::agent::tools
