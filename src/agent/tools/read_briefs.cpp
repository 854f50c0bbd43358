#include "agent/tools/read_briefs.h"

#include "agent/tools/conventions.h"
#include "base/text.h"
#include "storage/briefs.h"

namespace vantlecor::agent::tools {

namespace read_briefs_impl {

namespace rec = base::record;

struct Args {
  std::optional<std::string> title_hint;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, title_hint, rec::Opt<rec::Str>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::string_view kNote =
    "User-authored and authoritative \u2014 these win over retrieved snippets on conflict.";
constexpr std::string_view kNoteWithOmissions =
    "User-authored and authoritative \u2014 these win over retrieved snippets on conflict. Some briefs exceeded the "
    "response budget and are listed by title only \u2014 call read_briefs again with a title_hint to read one of them "
    "in full.";

class ReadBriefsTool final : public AgentTool {
 public:
  std::string_view name() const override { return kReadBriefsName; }
  std::string_view description() const override { return kReadBriefsDescription; }
  base::Json parameters() const override {
    return tool_schema({
        {"title_hint", string_property("Optional substring filter on the brief title (case-insensitive), e.g. "
                                       "'business' or 'FAQ'.")},
    });
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    auto briefs = run_vault_job(kReadBriefsName, [&] { return storage::enabled_briefs(**storage); });
    if (!briefs) return std::unexpected(briefs.error());

    // The hint is lower-cased but not trimmed: a trailing space is part of what must match.
    const std::optional<std::string> hint =
        args->title_hint ? std::optional(base::to_lower(*args->title_hint)) : std::nullopt;
    base::Json full = base::Json::array();
    base::Json omitted = base::Json::array();
    std::size_t count = 0;
    std::size_t spent = 0;
    for (storage::Brief& brief : *briefs) {
      if (hint && base::to_lower(brief.title).find(*hint) == std::string::npos) continue;
      ++count;
      // A brief that does not fit is named, and the scan goes on: a later, shorter one may fit.
      if (spent + brief.content_md.size() <= kBriefsContentBudget) {
        spent += brief.content_md.size();
        full.push_back({{"title", std::move(brief.title)},
                        {"content", std::move(brief.content_md)},
                        {"pinned", brief.pinned},
                        {"lastEdited", std::move(brief.updated_at)}});
      } else {
        omitted.push_back({{"title", std::move(brief.title)}, {"pinned", brief.pinned}, {"contentOmitted", true}});
      }
    }
    base::Json result{{"briefs", std::move(full)}, {"count", count}, {"note", kNote}};
    if (!omitted.empty()) {
      result["briefsContentOmittedForSpace"] = std::move(omitted);
      result["note"] = kNoteWithOmissions;
    }
    return result;
  }
};

}  // namespace read_briefs_impl

std::shared_ptr<const AgentTool> read_briefs_tool() { return std::make_shared<read_briefs_impl::ReadBriefsTool>(); }

}  // namespace vantlecor::agent::tools
