// What every agent tool shares: its arguments decoded into its own `Args` record (from an
// object, or from an array in field order; members that are no field refused), limits clamped,
// and the two time-window properties of the search tools' schemas.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent/tool.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/record_io.h"

namespace vantlecor::agent::tools {

// The refusal of a required query that is blank after trimming white space.
inline constexpr std::string_view kQueryMustNotBeEmpty = "query must not be empty";

// The texts that begin an execution failure of a tool's background work; the failure's own text
// follows. A failed job reads "<module> task panicked: " (tool_task_panicked), the module being
// the tool's name except for these two.
inline constexpr std::string_view kSearchMemoriesTaskModule = "search_memories";  // search_episodic_summaries
inline constexpr std::string_view kRenderTaskModule = "render";                     // create_document
inline constexpr std::string_view kSerializeMessagesPrefix = "serialize messages: ";
inline constexpr std::string_view kSerializeThreadsPrefix = "serialize threads: ";
inline constexpr std::string_view kHttpClientSetupPrefix = "http client setup: ";
inline constexpr std::string_view kWebFetchRequestFailedPrefix = "web_fetch request failed: ";
inline constexpr std::string_view kWebFetchParsePrefix = "web_fetch parse: ";
inline constexpr std::string_view kWebSearchRequestFailedPrefix = "web_search request failed: ";
inline constexpr std::string_view kWebSearchParsePrefix = "web_search parse: ";

// ExecutionFailed with `prefix` followed by `cause`.
ToolError prefixed_failure(std::string_view prefix, std::string_view cause);

// InvalidArguments "query must not be empty" when `query` is blank after trimming white space.
ToolOutcome<void> require_query(std::string_view query);

// A 32-bit score as the model reads it: the number widened to 64 bits, or null when not finite.
base::Json score_json(float score);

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

// The arguments schema: {"additionalProperties": false, "properties": …, "required": […] (only
// when some are), "type": "object"}.
base::Json tool_schema(base::Json properties, std::initializer_list<std::string_view> required = {});
// {"description": …, "type": "string"} and the like.
base::Json string_property(std::string_view description);
base::Json boolean_property(std::string_view description);
// {"description": …, "maximum": …, "minimum": …, "type": "integer"}.
base::Json integer_property(std::string_view description, std::uint32_t minimum, std::uint32_t maximum);

// The clock a run reads "now" from.
const base::Clock& tool_clock(const ToolContext& context);
// The vault a run reads; Unavailable "no vault is open" when the context has none.
ToolOutcome<std::shared_ptr<storage::Storage>> tool_storage(const ToolContext& context);

// An instant as a window bound the store compares as text: RFC 3339 UTC with "+00:00", a
// fraction only when it is not zero ("2026-05-07T09:00:00+00:00").
std::string utc_bound(base::SystemTime t);

// A stored optional text as the model reads it: the text, or null.
base::Json text_or_null(const std::optional<std::string>& text);

// Runs a vault read as the tool's job: a storage error becomes ExecutionFailed with the error
// and its causes unchanged; a job that throws, "<module> task panicked: …".
template <class Job>
auto run_vault_job(std::string_view module, Job&& job) -> ToolOutcome<typename decltype(job())::value_type> {
  using Rows = typename decltype(job())::value_type;
  return run_tool_job(module, [&]() -> ToolOutcome<Rows> {
    auto rows = job();
    if (!rows) return std::unexpected(ToolError::execution_failed(std::move(rows).error()));
    return std::move(*rows);
  });
}

}  // namespace vantlecor::agent::tools
