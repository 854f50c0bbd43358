#include "agent/tools/backlog_limit.h"

#include "agent/tools/conventions.h"

namespace vantlecor::agent::tools {

namespace {

namespace rec = base::record;

struct Args {
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>)};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

}  // namespace

ToolOutcome<std::uint32_t> decode_backlog_limit(const base::Json& arguments) {
  auto args = decode_args<Args>(arguments, kArgsFields);
  if (!args) return std::unexpected(args.error());
  return clamp_limit(args->limit, kBacklogDefaultLimit, kBacklogMaxLimit);
}

base::Json backlog_schema(std::string_view description) {
  return tool_schema({{"limit", integer_property(description, 1, kBacklogMaxLimit)}});
}

}  // namespace vantlecor::agent::tools
