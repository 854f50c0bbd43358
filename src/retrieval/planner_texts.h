// The query planner's three built-in texts, kept as files in src/retrieval/planner and embedded
// by the build byte for byte: the system prompt (also the default of the prompt key
// "desktop-query-planner"), the GBNF grammar the local model server constrains the plan with,
// and the strict JSON Schema sent with the cloud planner's request. All three describe the
// plan that plan.h reads; the reader stays what enforces a usable plan.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.h"

namespace vantlecor::retrieval::plan {

inline constexpr std::string_view kQueryExpanderTarget = "vantlecor_desktop_lib::retrieval::query_expander";
inline constexpr std::string_view kPlannerPromptKey = "desktop-query-planner";

// Generated from the files by the build.
std::string_view planner_prompt();
std::string_view planner_grammar();
std::string_view planner_schema_text();

// The schema, parsed on first use and kept for the life of the process, a failed parse too (it
// warns once; strict mode is then off). Each call gives a copy.
std::optional<base::OrderedJson> planner_strict_schema();
// The parse behind it: the value, or a warning and nothing.
std::optional<base::OrderedJson> read_planner_schema(std::string_view text);

}  // namespace vantlecor::retrieval::plan
