// The pre-fan: tool calls run before the model writes its answer, each on a thread of the run
// registry, their results kept in call order. The calls come from the question classifier or
// from the fire-all fan of every retrieval tool. A failing call never fails the pre-fan: its
// result carries the failure's text. Tools that change the user's data are never run here, at
// most 32 calls of one pre-fan run and at most 8 at a time. Logs to
// "vantlecor_desktop_lib::agent::prefan".
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/classification.h"
#include "agent/tool.h"
#include "answers/question_words.h"
#include "base/json.h"

namespace vantlecor::agent {

class AgentRuns;

inline constexpr std::string_view kPrefanTarget = "vantlecor_desktop_lib::agent::prefan";
// A pre-fan runs its first this many calls; the rest are dropped.
inline constexpr std::size_t kPrefanMaxCalls = 32;
// At most this many calls of one pre-fan run at once.
inline constexpr std::size_t kPrefanParallel = 8;

using PrefanCall = ClassifiedTool;

// One call's outcome: the tool's JSON value, or the text saying why there is none.
struct PrefanResult {
  std::string id;  // "prefan-" and the call's position; "prefan-panic" for a call that threw
  std::string name;
  base::Json arguments;
  std::expected<base::Json, std::string> output;
  bool operator==(const PrefanResult&) const = default;
};

// Runs `calls` on threads of `runs` and returns one result per call kept, in call order. The
// caller's `stop` (the question abandoned) returns at once with nothing; calls already running
// finish and their results are dropped. Never fails.
std::vector<PrefanResult> run_prefan_calls(std::span<const PrefanCall> calls,
                                           const std::shared_ptr<const ToolRegistry>& registry,
                                           const ToolContext& context, AgentRuns& runs, std::stop_token stop = {});

// The fire-all fan of every registered retrieval tool, in its fixed order: the searches with the
// question (the first five bounded by `window`), the user recall, the briefs, one contact recall
// per non-blank entity, then the lists (recent_focus given the window's hours).
std::vector<PrefanCall> fire_all_calls(std::string_view question, std::span<const std::string> entities,
                                       const ToolRegistry& registry,
                                       const std::optional<answers::TimeWindowArgs>& window);

// Logs the fan and runs it with run_prefan_calls.
std::vector<PrefanResult> agent_prefan(std::string_view question, std::span<const std::string> entities,
                                       const std::shared_ptr<const ToolRegistry>& registry,
                                       const ToolContext& context,
                                       const std::optional<answers::TimeWindowArgs>& window, AgentRuns& runs,
                                       std::stop_token stop = {});

}  // namespace vantlecor::agent
