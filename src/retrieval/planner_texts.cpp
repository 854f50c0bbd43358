#include "retrieval/planner_texts.h"

#include "base/log.h"

namespace vantlecor::retrieval::plan {

std::optional<base::OrderedJson> read_planner_schema(std::string_view text) {
  auto schema = base::parse_ordered_json(text);
  if (!schema) {
    log::warn(kQueryExpanderTarget, "planner.schema.json failed to parse \u2014 strict mode disabled",
              {log::text("error", schema.error().message)});
    return std::nullopt;
  }
  return std::move(*schema);
}

std::optional<base::OrderedJson> planner_strict_schema() {
  static const std::optional<base::OrderedJson> schema = read_planner_schema(planner_schema_text());
  return schema;
}

}  // namespace vantlecor::retrieval::plan
