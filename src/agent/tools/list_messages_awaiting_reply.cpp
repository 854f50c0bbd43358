#include "agent/tools/list_messages_awaiting_reply.h"

#include <exception>

#include "agent/tools/backlog_limit.h"
#include "agent/tools/conventions.h"
#include "storage/channel_messages.h"

namespace vantlecor::agent::tools {

namespace list_messages_awaiting_reply_impl {

class ListMessagesAwaitingReplyTool final : public AgentTool {
 public:
  explicit ListMessagesAwaitingReplyTool(AwaitingReplyQuery query) : query_(std::move(query)) {}

  std::string_view name() const override { return kListMessagesAwaitingReplyName; }
  std::string_view description() const override { return kListMessagesAwaitingReplyDescription; }
  base::Json parameters() const override { return backlog_schema("Max messages (default 15, max 50)."); }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto limit = decode_backlog_limit(arguments);
    if (!limit) return std::unexpected(limit.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    auto rows = run_vault_job(kListMessagesAwaitingReplyName, [&] { return query_(**storage, *limit); });
    if (!rows) return std::unexpected(rows.error());
    base::Json messages;
    try {
      messages = storage::channel_message_json(*rows);
    } catch (const std::exception& e) {
      return std::unexpected(prefixed_failure(kSerializeMessagesPrefix, e.what()));
    }
    storage::localize_time_member(messages, "received_at");
    const std::size_t count = messages.size();
    return base::Json{{"count", count}, {"messages", std::move(messages)}};
  }

 private:
  const AwaitingReplyQuery query_;
};

}  // namespace list_messages_awaiting_reply_impl

std::shared_ptr<const AgentTool> list_messages_awaiting_reply_tool(AwaitingReplyQuery query) {
  return std::make_shared<list_messages_awaiting_reply_impl::ListMessagesAwaitingReplyTool>(std::move(query));
}

}  // namespace vantlecor::agent::tools
