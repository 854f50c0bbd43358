// Chat-turn answers: the record a model lists the messages of a chat capture in, where the JSON
// of an answer stands, and reading it, with the complete messages of a cut-off or malformed
// answer salvaged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::inference {

// What the capture shows about a message's send time, as the app printed it.
struct RawWhen {
  std::string kind;   // "absolute", "weekday", "relative", "clock" or "none" (not enforced)
  std::string value;  // empty when absent
  std::string time;   // empty when absent
  bool operator==(const RawWhen&) const = default;
};

struct RawTurn {
  std::string sender;
  RawWhen when;
  std::string text;
  bool operator==(const RawTurn&) const = default;
};

// The answer with white space trimmed, a leading fence ("```json", else "```") and a trailing
// "```" dropped, and trimmed again. A view into `answer`.
std::string_view turns_find_json(std::string_view answer);

// {"messages": [turns]} followed only by white space ("messages" absent: no turns); every
// member string-typed, unknown members ignored, a member given twice refused. When that read
// fails, the complete turn objects after the "messages" key are read one by one up to the first
// that does not read; with at least one of them they are the answer (one debug line to
// "inference::turns"), else the strict read's error.
base::Result<std::vector<RawTurn>> parse_turns_answer(std::string_view answer);

}  // namespace vantlecor::inference
