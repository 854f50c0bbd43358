#include "agent/tools/search_meeting_transcripts.h"

#include "agent/tools/conventions.h"
#include "base/local_time.h"

namespace vantlecor::agent::tools {

namespace search_meeting_transcripts_impl {

namespace rec = base::record;

struct Args {
  std::string query;
  std::optional<std::string> min_timestamp;
  std::optional<std::string> max_timestamp;
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, query, rec::Str, true),
    VRECORD_FIELD(Args, min_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, max_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultLimit = 6;
constexpr std::uint32_t kMaxLimit = 20;
constexpr std::size_t kExcerptBudget = 3000;

class SearchMeetingTranscriptsTool final : public AgentTool {
 public:
  explicit SearchMeetingTranscriptsTool(VaultSearchSeams seams) : seams_(std::move(seams)) {}

  std::string_view name() const override { return kSearchMeetingTranscriptsName; }
  std::string_view description() const override { return kSearchMeetingTranscriptsDescription; }
  base::Json parameters() const override {
    return tool_schema(
        {
            {"query", string_property("Keyword or phrase \u2014 names, decisions, distinctive words.")},
            {"min_timestamp", schema_min_timestamp_prop()},
            {"max_timestamp", schema_max_timestamp_prop()},
            {"limit", integer_property("Max transcripts to return (default 6, max 20).", 1, kMaxLimit)},
        },
        {"query"});
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    if (auto query = require_query(args->query); !query) return std::unexpected(query.error());
    auto hits = vault_search(seams_, context,
                             {.query = args->query,
                              .source_type = "MeetingTranscript",
                              .min_timestamp = args->min_timestamp,
                              .max_timestamp = args->max_timestamp,
                              .limit = clamp_limit(args->limit, kDefaultLimit, kMaxLimit),
                              .excerpt_budget = kExcerptBudget});
    if (!hits) return std::unexpected(hits.error());
    base::Json transcripts = base::Json::array();
    for (VaultSearchHit& hit : *hits) {
      transcripts.push_back({{"captured_at", base::format_local_datetime(hit.candidate.timestamp)},
                             {"excerpt", std::move(hit.excerpt)},
                             {"score", score_json(hit.candidate.score)},
                             {"title", std::move(hit.candidate.title)}});
    }
    const std::size_t count = transcripts.size();
    return base::Json{{"count", count}, {"query", std::move(args->query)}, {"transcripts", std::move(transcripts)}};
  }

 private:
  const VaultSearchSeams seams_;
};

}  // namespace search_meeting_transcripts_impl

std::shared_ptr<const AgentTool> search_meeting_transcripts_tool(VaultSearchSeams seams) {
  return std::make_shared<search_meeting_transcripts_impl::SearchMeetingTranscriptsTool>(std::move(seams));
}

}  // namespace vantlecor::agent::tools
