#include "agent/tools/pending_tools.h"

#include "agent/tools/conventions.h"

namespace vantlecor::agent::tools {

namespace {

// `name` and `description` are the catalogue's constants, which outlive the stand-in.
class PendingTool final : public AgentTool {
 public:
  PendingTool(std::string_view name, std::string_view description) : name_(name), description_(description) {}

  std::string_view name() const override { return name_; }
  std::string_view description() const override { return description_; }
  base::Json parameters() const override { return tool_schema(base::Json::object()); }
  ToolOutcome<base::Json> run(base::Json, const ToolContext&) const override {
    return std::unexpected(ToolError::unavailable(std::string(name_) + " is not available in this build"));
  }

 private:
  const std::string_view name_;
  const std::string_view description_;
};

}  // namespace

std::shared_ptr<const AgentTool> pending_tool(std::string_view name, std::string_view description) {
  return std::make_shared<PendingTool>(name, description);
}

}  // namespace vantlecor::agent::tools
