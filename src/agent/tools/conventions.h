// What every agent tool shares: its arguments decoded into its own `Args` record (from an
// object, or from an array in field order; members that are no field refused), limits clamped,
// and the two time-window properties of the search tools' schemas.
#pragma once

#include <cstdint>
#include <optional>

#include "agent/tool.h"
#include "base/json.h"
#include "base/record_io.h"

namespace vantlecor::agent::tools {

// {"description": "Start of time range — …", "type": "string"} for `min_timestamp`.
base::Json schema_min_timestamp_prop();
// {"description": "End of time range — …", "type": "string"} for `max_timestamp`.
base::Json schema_max_timestamp_prop();

// A `limit` argument: absent gives `fallback`, 0 counts as 1, above `maximum` counts as `maximum`.
std::uint32_t clamp_limit(std::optional<std::uint32_t> given, std::uint32_t fallback, std::uint32_t maximum);

// Reads `arguments` into `record` (which holds the absent-field values) by `fields`. A failure is
// InvalidArguments with the reader's message ("missing field …", "unknown field …", "invalid type:
// …", "invalid length …").
ToolOutcome<void> decode_args_into(const base::Json& arguments, const base::record::RecordFields& fields,
                                   void* record);

template <class Args>
ToolOutcome<Args> decode_args(const base::Json& arguments, const base::record::RecordFields& fields,
                              Args record = {}) {
  if (auto decoded = decode_args_into(arguments, fields, &record); !decoded) return std::unexpected(decoded.error());
  return record;
}

}  // namespace vantlecor::agent::tools
