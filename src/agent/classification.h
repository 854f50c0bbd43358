// The question classifier's verdict read from its free-text reply (the JSON object cut out of any
// prose around it; a whole record or nothing), and the short tool catalogue the classifier is
// shown: one line per tool definition with its parameters and the first sentence of its
// description.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace vantlecor::agent {

// One suggested call: the tool's exact name and its arguments as the reply wrote them (any JSON
// value, a string holding JSON included, never parsed; null when absent).
struct ClassifiedTool {
  std::string name;
  base::Json arguments;
  bool operator==(const ClassifiedTool&) const = default;
};

struct Classification {
  std::string question_type;
  std::vector<std::string> entities;
  std::optional<std::string> time_scope;
  std::vector<ClassifiedTool> tools_to_call;
  float confidence = 0.7f;
  bool operator==(const Classification&) const = default;
};

// The record in `reply`, from its first "{" through its last "}": unknown keys skipped, the five
// known ones strict in type and given at most once, `tools_to_call` required, nothing but white
// space after the object, nesting below 128 levels. None for anything else. Pure.
std::optional<Classification> parse_classification(std::string_view reply);

// "- name(params): summary" for one chat tool definition: the parameters in byte order, the
// optional ones marked "?", the summary the description up to its first full stop, trimmed.
// None when the definition has no function object or no name text.
std::optional<std::string> tool_catalogue_line(const base::Json& definition);

// The lines of every definition that gives one, in the given order, joined by line breaks.
std::string tool_catalogue(std::span<const base::Json> definitions);

}  // namespace vantlecor::agent
