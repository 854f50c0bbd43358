// The agent's tools: the interface each one implements, the failure a run can end with, the
// context every run borrows, and the registry of one run's tools, looked up by exact name.
#pragma once

#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"

namespace vantlecor::storage {
struct Storage;
}
namespace vantlecor::embedding {
class TextEmbedder;
}

namespace vantlecor::agent {

// The failure of a tool run, as the model reads it: "Invalid arguments: …", "Tool execution
// failed: …" (the error and each of its causes, joined by ": ") or "Tool unavailable: …".
struct ToolError {
  enum class Kind { InvalidArguments, ExecutionFailed, Unavailable };
  Kind kind = Kind::ExecutionFailed;
  base::Error error;  // a plain message for the two text kinds

  static ToolError invalid_arguments(std::string message);
  static ToolError execution_failed(base::Error error);
  static ToolError unavailable(std::string message);
  std::string text() const;
};

template <class T>
using ToolOutcome = std::expected<T, ToolError>;

// A Task run's pending schedule proposal; the schedule proposal tool fills it and the Task
// runner stores it. `mutex` guards `proposal`.
struct ScheduleProposal {
  std::string name;
  std::string cron_expression;
  std::string instructions;
  std::string when_human;
  bool operator==(const ScheduleProposal&) const = default;
};
struct ProposalSlot {
  std::mutex mutex;
  std::optional<ScheduleProposal> proposal;
};

// What every tool run borrows. The loop reads only the base address and the session token.
struct ToolContext {
  std::string user_id;
  std::string base_url;
  std::optional<std::string> session_token;  // none: nobody is signed in
  std::shared_ptr<storage::Storage> storage;
  std::shared_ptr<embedding::TextEmbedder> embedder;
  std::shared_ptr<ProposalSlot> proposal_slot;  // only inside a Task run
  // Where the tools read "now" (once per run); null: the real clock. Must outlive the runs.
  const base::Clock* clock = nullptr;
};

// A stateless tool. `run` is called on the thread that runs the tool (the loop's own), and does
// its database work there too: never on the blocking pool, where the waiting command runs.
class AgentTool {
 public:
  virtual ~AgentTool() = default;
  virtual std::string_view name() const = 0;
  virtual std::string_view description() const = 0;
  // The JSON schema of the arguments object.
  virtual base::Json parameters() const = 0;
  virtual ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const = 0;
};

// Runs one tool's job on the calling thread (never handed to the blocking pool, where the
// waiting command runs). A job that throws ends as ExecutionFailed "<module> task panicked: task
// <n> panicked with message \"<what>\"", n counting such jobs in this process.
ToolError tool_task_panicked(std::string_view module, std::string_view what);
// A job that never ran because the program is ending: "<module> task panicked: task <n> was
// cancelled", n from the same count.
ToolError tool_task_cancelled(std::string_view module);
template <class Job>
auto run_tool_job(std::string_view module, Job&& job) -> decltype(job()) {
  try {
    return job();
  } catch (const std::exception& e) {
    return std::unexpected(tool_task_panicked(module, e.what()));
  } catch (...) {
    return std::unexpected(tool_task_panicked(module, "unknown exception"));
  }
}

// One run's tools by name; immutable once built, so any thread may read it without a lock.
class ToolRegistry {
 public:
  std::size_t size() const { return tools_.size(); }
  bool empty() const { return tools_.empty(); }

 private:
  friend base::Result<std::shared_ptr<const ToolRegistry>> agent_tool_registry_new(
      std::span<const std::shared_ptr<const AgentTool>> tools);
  friend std::shared_ptr<const AgentTool> tool_registry_get(const ToolRegistry& registry, std::string_view name);
  friend std::vector<base::Json> tool_definitions(const ToolRegistry& registry);
  std::unordered_map<std::string, std::shared_ptr<const AgentTool>> tools_;
};

// Each tool under its name. A second tool of one name is a programming error of the caller's
// fixed list: "duplicate tool name registered: <name>", and no registry.
base::Result<std::shared_ptr<const ToolRegistry>> agent_tool_registry_new(
    std::span<const std::shared_ptr<const AgentTool>> tools);

// The tool of exactly that name (case matters), or null.
std::shared_ptr<const AgentTool> tool_registry_get(const ToolRegistry& registry, std::string_view name);

// One definition per tool, {"function": {"description", "name", "parameters"}, "type": "function"},
// in the registry's own order (which nothing may rely on).
std::vector<base::Json> tool_definitions(const ToolRegistry& registry);

}  // namespace vantlecor::agent
