#include "agent/tool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <fmt/format.h>

namespace vantlecor::agent {

ToolError ToolError::invalid_arguments(std::string message) {
  return ToolError{Kind::InvalidArguments, base::Error(std::move(message))};
}

ToolError ToolError::execution_failed(base::Error error) { return ToolError{Kind::ExecutionFailed, std::move(error)}; }

ToolError ToolError::unavailable(std::string message) {
  return ToolError{Kind::Unavailable, base::Error(std::move(message))};
}

std::string ToolError::text() const {
  switch (kind) {
    case Kind::InvalidArguments: return "Invalid arguments: " + error.message;
    case Kind::ExecutionFailed: return "Tool execution failed: " + error.chain();
    case Kind::Unavailable: return "Tool unavailable: " + error.message;
  }
  return error.chain();
}

namespace {

// Numbers the failed jobs of this process, as the failures' texts count them.
std::uint64_t next_failed_task() {
  static std::atomic<std::uint64_t> next_task{1};
  return next_task.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

ToolError tool_task_panicked(std::string_view module, std::string_view what) {
  return ToolError::execution_failed(base::Error(
      fmt::format("{} task panicked: task {} panicked with message \"{}\"", module, next_failed_task(), what)));
}

ToolError tool_task_cancelled(std::string_view module) {
  return ToolError::execution_failed(
      base::Error(fmt::format("{} task panicked: task {} was cancelled", module, next_failed_task())));
}

base::Result<std::shared_ptr<const ToolRegistry>> agent_tool_registry_new(
    std::span<const std::shared_ptr<const AgentTool>> tools) {
  auto registry = std::make_shared<ToolRegistry>();
  registry->tools_.reserve(tools.size());
  for (const auto& tool : tools) {
    std::string name(tool->name());
    if (registry->tools_.contains(name)) return base::fail("duplicate tool name registered: " + name);
    registry->tools_.emplace(std::move(name), tool);
  }
  return std::shared_ptr<const ToolRegistry>(std::move(registry));
}

std::shared_ptr<const AgentTool> tool_registry_get(const ToolRegistry& registry, std::string_view name) {
  const auto it = registry.tools_.find(std::string(name));
  return it == registry.tools_.end() ? nullptr : it->second;
}

std::vector<base::Json> tool_definitions(const ToolRegistry& registry) {
  std::vector<base::Json> definitions;
  definitions.reserve(std::max<std::size_t>(4, registry.tools_.size()));
  for (const auto& [name, tool] : registry.tools_) {
    definitions.push_back(base::Json{{"type", "function"},
                                     {"function",
                                      {{"name", name},
                                       {"description", std::string(tool->description())},
                                       {"parameters", tool->parameters()}}}});
  }
  return definitions;
}

}  // namespace vantlecor::agent
