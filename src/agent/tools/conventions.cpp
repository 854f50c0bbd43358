#include "agent/tools/conventions.h"

#include <algorithm>
#include <cmath>

#include "base/record_forms.h"
#include "base/text.h"
#include "base/time.h"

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

base::Json tool_schema(base::Json properties, std::initializer_list<std::string_view> required) {
  base::Json schema{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
  if (required.size() > 0) {
    base::Json names = base::Json::array();
    for (std::string_view name : required) names.push_back(name);
    schema["required"] = std::move(names);
  }
  return schema;
}

base::Json string_property(std::string_view description) { return {{"type", "string"}, {"description", description}}; }

base::Json boolean_property(std::string_view description) {
  return {{"type", "boolean"}, {"description", description}};
}

base::Json integer_property(std::string_view description, std::uint32_t minimum, std::uint32_t maximum) {
  return {{"type", "integer"}, {"minimum", minimum}, {"maximum", maximum}, {"description", description}};
}

ToolError prefixed_failure(std::string_view prefix, std::string_view cause) {
  std::string text(prefix);
  text += cause;
  return ToolError::execution_failed(base::Error(std::move(text)));
}

ToolOutcome<void> require_query(std::string_view query) {
  if (base::trim_unicode(query).empty())
    return std::unexpected(ToolError::invalid_arguments(std::string(kQueryMustNotBeEmpty)));
  return {};
}

base::Json score_json(float score) {
  if (!std::isfinite(score)) return nullptr;
  return static_cast<double>(score);
}

const base::Clock& tool_clock(const ToolContext& context) {
  return context.clock ? *context.clock : base::real_clock();
}

ToolOutcome<std::shared_ptr<storage::Storage>> tool_storage(const ToolContext& context) {
  if (!context.storage) return std::unexpected(ToolError::unavailable("no vault is open"));
  return context.storage;
}

std::string utc_bound(base::SystemTime t) { return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon); }

base::Json text_or_null(const std::optional<std::string>& text) { return text ? base::Json(*text) : base::Json(); }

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
