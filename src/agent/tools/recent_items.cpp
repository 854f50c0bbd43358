#include "agent/tools/recent_items.h"

#include <chrono>

#include "agent/tools/conventions.h"
#include "base/local_time.h"
#include "storage/content_items.h"

namespace vantlecor::agent::tools {

namespace recent_items_impl {

namespace rec = base::record;

struct Args {
  std::optional<std::uint32_t> window_days;
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, window_days, rec::Opt<rec::U32>),
    VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

class RecentItemsTool final : public AgentTool {
 public:
  explicit RecentItemsTool(const RecentItemsMember& member) : m_(member) {}

  std::string_view name() const override { return m_.name; }
  std::string_view description() const override { return m_.description; }
  base::Json parameters() const override {
    return tool_schema({
        {"window_days", integer_property(m_.days_description, 1, m_.max_days)},
        {"limit", integer_property(m_.limit_description, 1, m_.max_limit)},
    });
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    const std::uint32_t days = clamp_limit(args->window_days, m_.default_days, m_.max_days);
    const std::uint32_t limit = clamp_limit(args->limit, m_.default_limit, m_.max_limit);
    const std::string since = utc_bound(tool_clock(context).now() - std::chrono::days(days));
    auto rows = run_vault_job(
        m_.name, [&] { return storage::list_recent_content_items(**storage, m_.source_type, since, limit); });
    if (!rows) return std::unexpected(rows.error());
    base::Json items = base::Json::array();
    for (auto& row : *rows) {
      items.push_back({{"title", text_or_null(row.title)},
                       {m_.time_key, base::format_local_datetime(row.timestamp)},
                       {m_.id_key, std::move(row.source_id)}});
    }
    const std::size_t count = items.size();
    return base::Json{{"window_days", days}, {m_.items_key, std::move(items)}, {"count", count}};
  }

 private:
  const RecentItemsMember& m_;
};

}  // namespace recent_items_impl

std::shared_ptr<const AgentTool> recent_items_tool(const RecentItemsMember& member) {
  return std::make_shared<recent_items_impl::RecentItemsTool>(member);
}

}  // namespace vantlecor::agent::tools
