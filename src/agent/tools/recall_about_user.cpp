#include "agent/tools/recall_about_user.h"

#include "agent/tools/conventions.h"
#include "storage/assistant_notes.h"

namespace vantlecor::agent::tools {

namespace recall_about_user_impl {

namespace rec = base::record;

struct Args {
  std::optional<std::string> topic_hint;
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, topic_hint, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultLimit = 10;
constexpr std::uint32_t kMaxLimit = 25;

class RecallAboutUserTool final : public AgentTool {
 public:
  std::string_view name() const override { return kRecallAboutUserName; }
  std::string_view description() const override { return kRecallAboutUserDescription; }
  base::Json parameters() const override {
    return tool_schema({
        {"topic_hint", string_property("Optional substring filter (case-insensitive). Examples: 'spouse', 'health', "
                                       "'Vantlecor', a person's name.")},
        {"limit", integer_property("Max notes to return (default 10, max 25).", 1, kMaxLimit)},
    });
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    const std::uint32_t limit = clamp_limit(args->limit, kDefaultLimit, kMaxLimit);
    auto notes = run_vault_job(kRecallAboutUserName, [&] {
      return storage::query_active_assistant_notes(**storage, args->topic_hint, limit);
    });
    if (!notes) return std::unexpected(notes.error());
    const std::size_t count = notes->size();
    return base::Json{{"notes", storage::assistant_note_json(*notes)},
                      {"count", count},
                      {"filtered_by_hint", args->topic_hint.has_value()}};
  }
};

}  // namespace recall_about_user_impl

std::shared_ptr<const AgentTool> recall_about_user_tool() {
  return std::make_shared<recall_about_user_impl::RecallAboutUserTool>();
}

}  // namespace vantlecor::agent::tools
