#include "agent/tools/recent_focus.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "agent/tools/conventions.h"
#include "base/local_time.h"
#include "storage/stats.h"

namespace vantlecor::agent::tools {

namespace recent_focus_impl {

namespace rec = base::record;

struct Args {
  std::optional<std::uint32_t> window_hours;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, window_hours, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultHours = 24;
constexpr std::uint32_t kMaxHours = 168;
constexpr std::size_t kMaxApps = 15;

class RecentFocusTool final : public AgentTool {
 public:
  std::string_view name() const override { return kRecentFocusName; }
  std::string_view description() const override { return kRecentFocusDescription; }
  base::Json parameters() const override {
    return tool_schema({{"window_hours", integer_property("Hours back from now. Default 24, max 168.", 1, kMaxHours)}});
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    const std::uint32_t hours = clamp_limit(args->window_hours, kDefaultHours, kMaxHours);
    const base::SystemTime now = tool_clock(context).now();
    const std::string from = utc_bound(now - std::chrono::hours(hours));
    const std::string to = utc_bound(now);
    auto rows = run_vault_job(kRecentFocusName, [&] { return storage::focus_time_by_app(**storage, from, to); });
    if (!rows) return std::unexpected(rows.error());

    const std::size_t total_apps = rows->size();
    if (rows->size() > kMaxApps) rows->resize(kMaxApps);
    std::ranges::stable_sort(*rows, std::greater<>{}, &storage::AppFocusTime::total_seconds);
    base::Json apps = base::Json::array();
    for (const auto& row : *rows) {
      apps.push_back(
          {{"app_name", row.app_name}, {"active_seconds", row.total_seconds}, {"session_count", row.session_count}});
    }
    return base::Json{{"window_hours", hours},
                      {"from", base::format_local_datetime(from)},
                      {"to", base::format_local_datetime(to)},
                      {"apps", std::move(apps)},
                      {"total_apps", total_apps}};
  }
};

}  // namespace recent_focus_impl

std::shared_ptr<const AgentTool> recent_focus_tool() { return std::make_shared<recent_focus_impl::RecentFocusTool>(); }

}  // namespace vantlecor::agent::tools
