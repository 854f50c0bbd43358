#include "agent/tools/search_screen_captures.h"

#include "agent/tools/conventions.h"
#include "base/local_time.h"
#include "base/text.h"

namespace vantlecor::agent::tools {

namespace search_screen_captures_impl {

namespace rec = base::record;

struct Args {
  std::string query;
  std::optional<std::string> min_timestamp;
  std::optional<std::string> max_timestamp;
  std::optional<std::string> app_hint;
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, query, rec::Str, true),
    VRECORD_FIELD(Args, min_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, max_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, app_hint, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultLimit = 8;
constexpr std::uint32_t kMaxLimit = 25;
constexpr std::size_t kSnippetBudget = 1500;

class SearchScreenCapturesTool final : public AgentTool {
 public:
  explicit SearchScreenCapturesTool(VaultSearchSeams seams) : seams_(std::move(seams)) {}

  std::string_view name() const override { return kSearchScreenCapturesName; }
  std::string_view description() const override { return kSearchScreenCapturesDescription; }
  base::Json parameters() const override {
    return tool_schema(
        {
            {"query", string_property("Keyword or short phrase \u2014 names, IDs, distinctive words.")},
            {"min_timestamp", schema_min_timestamp_prop()},
            {"max_timestamp", schema_max_timestamp_prop()},
            {"app_hint", string_property("Substring on app name (e.g. 'msedge', 'Code', 'Slack'). Narrows results to "
                                         "that app's captures.")},
            {"limit", integer_property("Max captures to return (default 8, max 25).", 1, kMaxLimit)},
        },
        {"query"});
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    if (auto query = require_query(args->query); !query) return std::unexpected(query.error());
    // The hint, trimmed and lower-cased; a blank one narrows nothing.
    const std::string hint = args->app_hint ? base::to_lower(base::trim_unicode(*args->app_hint)) : std::string();
    const auto in_app = [&](const retrieval::RetrievalCandidate& hit) {
      return hit.origin && base::to_lower(*hit.origin).find(hint) != std::string::npos;
    };
    auto hits = vault_search(seams_, context,
                             {.query = args->query,
                              .source_type = "ScreenCapture",
                              .min_timestamp = args->min_timestamp,
                              .max_timestamp = args->max_timestamp,
                              .limit = clamp_limit(args->limit, kDefaultLimit, kMaxLimit),
                              .excerpt_budget = kSnippetBudget},
                             hint.empty() ? std::function<bool(const retrieval::RetrievalCandidate&)>() : in_app);
    if (!hits) return std::unexpected(hits.error());
    base::Json captures = base::Json::array();
    for (VaultSearchHit& hit : *hits) {
      captures.push_back({{"app_name", hit.candidate.origin.value_or("")},
                          {"score", score_json(hit.candidate.score)},
                          {"snippet", std::move(hit.excerpt)},
                          {"timestamp", base::format_local_datetime(hit.candidate.timestamp)},
                          {"title", std::move(hit.candidate.title)}});
    }
    const std::size_t count = captures.size();
    return base::Json{{"captures", std::move(captures)}, {"count", count}, {"query", std::move(args->query)}};
  }

 private:
  const VaultSearchSeams seams_;
};

}  // namespace search_screen_captures_impl

std::shared_ptr<const AgentTool> search_screen_captures_tool(VaultSearchSeams seams) {
  return std::make_shared<search_screen_captures_impl::SearchScreenCapturesTool>(std::move(seams));
}

}  // namespace vantlecor::agent::tools
