#include "agent/tools/activity_at.h"

#include "agent/tools/conventions.h"
#include "base/local_time.h"
#include "storage/activity_records.h"

namespace vantlecor::agent::tools {

namespace activity_at_impl {

namespace rec = base::record;

struct Args {
  std::string instant;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, instant, rec::Str, true),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

base::Json card_json(const storage::ActivityCardRow& card) {
  return {{"title", card.title},
          {"summary", card.summary},
          {"category", card.category},
          {"from", base::format_local_datetime(card.started_at)},
          {"to", base::format_local_datetime(card.ended_at)}};
}

base::Json session_json(const storage::FocusSessionRow& session) {
  return {{"app_name", session.app_name},
          {"window_title", session.window_title},
          {"domain", text_or_null(session.domain)},
          {"from", base::format_local_datetime(session.gained_at)},
          {"to", session.lost_at ? base::Json(base::format_local_datetime(*session.lost_at)) : base::Json()},
          {"active_seconds", session.active_seconds}};
}

class ActivityAtTool final : public AgentTool {
 public:
  std::string_view name() const override { return kActivityAtName; }
  std::string_view description() const override { return kActivityAtDescription; }
  base::Json parameters() const override {
    return tool_schema(
        {{"instant", string_property("RFC3339 timestamp of the moment (e.g. 2026-07-07T15:27:00-06:00).")}},
        {"instant"});
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    // The lookup parses the moment; a text that is no timestamp fails the run, not the arguments.
    auto at = run_vault_job(kActivityAtName, [&] {
      return storage::activity_at_instant_lookup(**storage, args->instant, tool_clock(context));
    });
    if (!at) return std::unexpected(at.error());
    base::Json sessions = base::Json::array();
    for (const auto& session : at->sessions) sessions.push_back(session_json(session));
    return base::Json{{"instant", base::format_local_datetime(at->instant)},
                      {"card", at->card ? card_json(*at->card) : base::Json()},
                      {"segment_summary", at->segment ? base::Json(at->segment->summary) : base::Json()},
                      {"focus_sessions", std::move(sessions)}};
  }
};

}  // namespace activity_at_impl

std::shared_ptr<const AgentTool> activity_at_tool() { return std::make_shared<activity_at_impl::ActivityAtTool>(); }

}  // namespace vantlecor::agent::tools
