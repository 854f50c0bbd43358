#include "agent/tools/conventions.h"

#include <algorithm>

#include "base/record_forms.h"

namespace vantlecor::agent::tools {

base::Json schema_min_timestamp_prop() {
  return {{"type", "string"},
          {"description",
           "Start of time range — RFC 3339 / ISO 8601 UTC timestamp, e.g. '2026-05-07T00:00:00Z'. Optional. "
           "Inclusive."}};
}

base::Json schema_max_timestamp_prop() {
  return {{"type", "string"},
          {"description",
           "End of time range — RFC 3339 / ISO 8601 UTC timestamp, e.g. '2026-05-14T23:59:59Z'. Optional. "
           "Inclusive."}};
}

std::uint32_t clamp_limit(std::optional<std::uint32_t> given, std::uint32_t fallback, std::uint32_t maximum) {
  if (!given) return fallback;
  return std::clamp<std::uint32_t>(*given, 1, std::max<std::uint32_t>(maximum, 1));
}

ToolOutcome<void> decode_args_into(const base::Json& arguments, const base::record::RecordFields& fields,
                                   void* record) {
  base::record::ValueSource source(arguments);
  auto first = source.next();
  if (!first) return std::unexpected(ToolError::invalid_arguments(first.error().message));
  if (auto read = base::record::read_record(source, std::move(*first), fields, record); !read)
    return std::unexpected(ToolError::invalid_arguments(read.error().message));
  return {};
}

}  // namespace vantlecor::agent::tools
