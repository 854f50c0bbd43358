// What is done to a local model's whole answer: its leading reasoning block removed, and the
// JSON object of a constrained answer found.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantlecor::inference {

// `text` without a leading reasoning block: a closed "<think>…</think>" at the start (after
// optional white space) goes with the white space around it; then, if what remains still opens
// with "<think>", everything from there to the end goes. Case-sensitive; Unicode white space.
std::string strip_think_blocks(std::string_view text);

// The slice from the first "{" to the last "}" when it parses as JSON, unchanged; none
// otherwise.
std::optional<std::string> extract_json_object(std::string_view text);

}  // namespace vantlecor::inference
