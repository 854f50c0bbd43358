#include "agent/tools/search_messages.h"

#include "agent/tools/conventions.h"
#include "storage/channel_messages.h"

namespace vantlecor::agent::tools {

namespace search_messages_impl {

namespace rec = base::record;

struct Args {
  std::optional<std::string> query;
  std::optional<std::string> channel;
  std::optional<std::string> sender;
  std::optional<std::string> min_timestamp;
  std::optional<std::string> max_timestamp;
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, query, rec::Opt<rec::Str>),         VRECORD_FIELD(Args, channel, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, sender, rec::Opt<rec::Str>),        VRECORD_FIELD(Args, min_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, max_timestamp, rec::Opt<rec::Str>), VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultLimit = 12;
constexpr std::uint32_t kMaxLimit = 40;

class SearchMessagesTool final : public AgentTool {
 public:
  std::string_view name() const override { return kSearchMessagesName; }
  std::string_view description() const override { return kSearchMessagesDescription; }
  base::Json parameters() const override {
    return tool_schema({
        {"query", string_property("Keyword or substring to match in sender, subject, or body.")},
        {"channel", string_property("Email | Slack | Teams | WhatsApp | Sms. Case-insensitive substring match against "
                                    "stored channel_type.")},
        {"sender", string_property("Substring against the sender's email, handle, or phone number.")},
        {"min_timestamp", schema_min_timestamp_prop()},
        {"max_timestamp", schema_max_timestamp_prop()},
        {"limit", integer_property("Max messages to return (default 12, max 40).", 1, kMaxLimit)},
    });
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    const std::uint32_t limit = clamp_limit(args->limit, kDefaultLimit, kMaxLimit);
    auto rows = run_vault_job(kSearchMessagesName, [&] {
      return storage::search_channel_messages(**storage, args->query, args->channel, args->sender, args->min_timestamp,
                                              args->max_timestamp, limit);
    });
    if (!rows) return std::unexpected(rows.error());
    base::Json messages = storage::channel_message_json(*rows);
    storage::localize_time_member(messages, "received_at");
    const std::size_t count = messages.size();
    return base::Json{{"messages", std::move(messages)}, {"count", count}};
  }
};

}  // namespace search_messages_impl

std::shared_ptr<const AgentTool> search_messages_tool() {
  return std::make_shared<search_messages_impl::SearchMessagesTool>();
}

}  // namespace vantlecor::agent::tools
