#include "agent/tools/list_open_commitments.h"

#include "agent/tools/conventions.h"
#include "storage/commitments.h"

namespace vantlecor::agent::tools {

namespace list_open_commitments_impl {

namespace rec = base::record;

struct Args {
  std::optional<std::string> due_before;
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, due_before, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultLimit = 15;
constexpr std::uint32_t kMaxLimit = 50;

class ListOpenCommitmentsTool final : public AgentTool {
 public:
  std::string_view name() const override { return kListOpenCommitmentsName; }
  std::string_view description() const override { return kListOpenCommitmentsDescription; }
  base::Json parameters() const override {
    return tool_schema({
        {"due_before", string_property("Upper bound on the commitment's due date \u2014 RFC 3339 / ISO 8601 UTC "
                                       "timestamp, e.g. '2026-05-21T23:59:59Z'. Optional. Inclusive.")},
        {"limit", integer_property("Max commitments to return (default 15, max 50).", 1, kMaxLimit)},
    });
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    const std::uint32_t limit = clamp_limit(args->limit, kDefaultLimit, kMaxLimit);
    // The bound goes to the query as written: neither parsed nor trimmed.
    auto rows = run_vault_job(kListOpenCommitmentsName,
                              [&] { return storage::query_open_commitments(**storage, args->due_before, limit); });
    if (!rows) return std::unexpected(rows.error());
    base::Json commitments = base::Json::array();
    for (const auto& row : *rows) {
      commitments.push_back({{"server_commitment_id", row.server_commitment_id},
                             {"description", row.description},
                             {"due_date", text_or_null(row.due_date)},
                             {"committed_by", text_or_null(row.committed_by)},
                             {"contact_display_name", text_or_null(row.contact_display_name)}});
    }
    const std::size_t count = commitments.size();
    return base::Json{{"commitments", std::move(commitments)}, {"count", count}};
  }
};

}  // namespace list_open_commitments_impl

std::shared_ptr<const AgentTool> list_open_commitments_tool() {
  return std::make_shared<list_open_commitments_impl::ListOpenCommitmentsTool>();
}

}  // namespace vantlecor::agent::tools
