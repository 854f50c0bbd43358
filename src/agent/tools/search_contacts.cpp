#include "agent/tools/search_contacts.h"

#include "agent/tools/conventions.h"
#include "storage/contact_lookups.h"

namespace vantlecor::agent::tools {

namespace search_contacts_impl {

namespace rec = base::record;

struct Args {
  std::string query;
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, query, rec::Str, true),
    VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultLimit = 8;
constexpr std::uint32_t kMaxLimit = 25;

class SearchContactsTool final : public AgentTool {
 public:
  std::string_view name() const override { return kSearchContactsName; }
  std::string_view description() const override { return kSearchContactsDescription; }
  base::Json parameters() const override {
    return tool_schema(
        {
            {"query", string_property("Name or email substring (case-insensitive).")},
            {"limit", integer_property("Max contacts to return (default 8, max 25).", 1, kMaxLimit)},
        },
        {"query"});
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    if (auto query = require_query(args->query); !query) return std::unexpected(query.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    const std::uint32_t limit = clamp_limit(args->limit, kDefaultLimit, kMaxLimit);
    auto rows = run_vault_job(kSearchContactsName, [&] {
      return storage::search_contacts_by_name(**storage, args->query, limit, tool_clock(context));
    });
    if (!rows) return std::unexpected(rows.error());
    base::Json contacts = base::Json::array();
    for (const auto& row : *rows) contacts.push_back(storage::contact_row_json(row));
    const std::size_t count = contacts.size();
    return base::Json{{"query", std::move(args->query)}, {"contacts", std::move(contacts)}, {"count", count}};
  }
};

}  // namespace search_contacts_impl

std::shared_ptr<const AgentTool> search_contacts_tool() {
  return std::make_shared<search_contacts_impl::SearchContactsTool>();
}

}  // namespace vantlecor::agent::tools
