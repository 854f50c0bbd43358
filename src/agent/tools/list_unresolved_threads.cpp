#include "agent/tools/list_unresolved_threads.h"

#include <exception>

#include "agent/tools/backlog_limit.h"
#include "agent/tools/conventions.h"
#include "storage/channel_messages.h"

namespace vantlecor::agent::tools {

namespace list_unresolved_threads_impl {

// A stored optional text, moved into a JSON text or null.
base::Json take_text(std::optional<std::string>& text) { return text ? base::Json(std::move(*text)) : base::Json(); }

// The rows as the model reads them; the stored participant list stays the JSON text it is.
// Members go in already in key order, each at the end of its object.
base::Json thread_json(std::vector<storage::ThreadSummaryRow> rows) {
  base::Json::array_t threads;
  threads.reserve(rows.size());
  for (storage::ThreadSummaryRow& row : rows) {
    base::Json::object_t thread;
    thread.emplace_hint(thread.end(), "channel_type", std::move(row.channel_type));
    thread.emplace_hint(thread.end(), "last_message_at", take_text(row.last_message_at));
    thread.emplace_hint(thread.end(), "participants_emails_json", take_text(row.participant_emails_json));
    thread.emplace_hint(thread.end(), "server_thread_id", std::move(row.server_thread_id));
    thread.emplace_hint(thread.end(), "subject", take_text(row.subject));
    threads.emplace_back(std::move(thread));
  }
  return threads;
}

class ListUnresolvedThreadsTool final : public AgentTool {
 public:
  explicit ListUnresolvedThreadsTool(UnresolvedThreadsQuery query) : query_(std::move(query)) {}

  std::string_view name() const override { return kListUnresolvedThreadsName; }
  std::string_view description() const override { return kListUnresolvedThreadsDescription; }
  base::Json parameters() const override { return backlog_schema("Max threads (default 15, max 50)."); }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto limit = decode_backlog_limit(arguments);
    if (!limit) return std::unexpected(limit.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    auto rows = run_vault_job(kListUnresolvedThreadsName, [&] { return query_(**storage, *limit); });
    if (!rows) return std::unexpected(rows.error());
    base::Json threads;
    try {
      threads = thread_json(std::move(*rows));
    } catch (const std::exception& e) {
      return std::unexpected(prefixed_failure(kSerializeThreadsPrefix, e.what()));
    }
    storage::localize_time_member(threads, "last_message_at");
    const std::size_t count = threads.size();
    return base::Json{{"count", count}, {"threads", std::move(threads)}};
  }

 private:
  const UnresolvedThreadsQuery query_;
};

}  // namespace list_unresolved_threads_impl

std::shared_ptr<const AgentTool> list_unresolved_threads_tool(UnresolvedThreadsQuery query) {
  return std::make_shared<list_unresolved_threads_impl::ListUnresolvedThreadsTool>(std::move(query));
}

}  // namespace vantlecor::agent::tools
