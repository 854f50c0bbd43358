#include "agent/tools/recall_about_contact.h"

#include "agent/tools/conventions.h"
#include "base/text.h"
#include "storage/contact_recall.h"

namespace vantlecor::agent::tools {

namespace recall_about_contact_impl {

namespace rec = base::record;

struct Args {
  std::optional<std::int64_t> identity_id;
  std::optional<std::string> contact_name;
  std::optional<std::uint32_t> message_limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, identity_id, rec::Opt<rec::I64>),
    VRECORD_FIELD(Args, contact_name, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, message_limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultLimit = 8;
constexpr std::uint32_t kMaxLimit = 25;

class RecallAboutContactTool final : public AgentTool {
 public:
  std::string_view name() const override { return kRecallAboutContactName; }
  std::string_view description() const override { return kRecallAboutContactDescription; }
  base::Json parameters() const override {
    return tool_schema({
        {"identity_id",
         {{"type", "integer"},
          {"description",
           "Local identity id from search_contacts results. Preferred over "
           "contact_name when known."}}},
        {"contact_name", string_property("Name or email substring (case-insensitive). Used when identity_id isn't "
                                         "known. Resolves to the first match.")},
        {"message_limit", integer_property("Max recent messages to include (default 8, max 25).", 1, kMaxLimit)},
    });
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    if (!args->identity_id && (!args->contact_name || base::trim_unicode(*args->contact_name).empty()))
      return std::unexpected(ToolError::invalid_arguments("either identity_id or contact_name must be provided"));
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    const std::uint32_t limit = clamp_limit(args->message_limit, kDefaultLimit, kMaxLimit);
    auto recall = run_vault_job(kRecallAboutContactName, [&] {
      return storage::gather_contact_recall(**storage, args->identity_id, args->contact_name, limit,
                                            tool_clock(context));
    });
    if (!recall) return std::unexpected(recall.error());
    return base::Json{
        {"contact", recall->contact ? storage::contact_row_json(*recall->contact) : base::Json()},
        {"notes", storage::assistant_note_json(recall->notes)},
        {"recent_messages", storage::channel_message_json(recall->recent_messages)},
    };
  }
};

}  // namespace recall_about_contact_impl

std::shared_ptr<const AgentTool> recall_about_contact_tool() {
  return std::make_shared<recall_about_contact_impl::RecallAboutContactTool>();
}

}  // namespace vantlecor::agent::tools
