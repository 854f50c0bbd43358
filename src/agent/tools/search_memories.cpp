#include "agent/tools/search_memories.h"

#include "agent/tools/conventions.h"
#include "base/local_time.h"
#include "base/text.h"
#include "storage/memory_search.h"

namespace vantlecor::agent::tools {

namespace search_memories_impl {

namespace rec = base::record;

struct Args {
  std::string query;
  bool exclude_sensitive = false;
  std::optional<std::string> min_timestamp;
  std::optional<std::string> max_timestamp;
  std::optional<std::uint32_t> limit;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, query, rec::Str, true),
    VRECORD_FIELD(Args, exclude_sensitive, rec::Bool),
    VRECORD_FIELD(Args, min_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, max_timestamp, rec::Opt<rec::Str>),
    VRECORD_FIELD(Args, limit, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

constexpr std::uint32_t kDefaultLimit = 10;
constexpr std::uint32_t kMaxLimit = 30;

class SearchMemoriesTool final : public AgentTool {
 public:
  std::string_view name() const override { return kSearchEpisodicSummariesName; }
  std::string_view description() const override { return kSearchEpisodicSummariesDescription; }
  base::Json parameters() const override {
    return tool_schema(
        {
            {"query", string_property("Keyword or phrase to match.")},
            {"exclude_sensitive",
             boolean_property("Skip HIGH-sensitivity memories. Default false. Useful when drafting "
                              "outbound content where leak risk is higher.")},
            {"min_timestamp", schema_min_timestamp_prop()},
            {"max_timestamp", schema_max_timestamp_prop()},
            {"limit", integer_property("Max memories to return (default 10, max 30).", 1, kMaxLimit)},
        },
        {"query"});
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    if (auto query = require_query(args->query); !query) return std::unexpected(query.error());
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    const std::uint32_t limit = clamp_limit(args->limit, kDefaultLimit, kMaxLimit);
    auto rows = run_vault_job(kSearchMemoriesTaskModule, [&] {
      std::vector<std::string> words;
      for (std::string_view word : base::split_white_space(args->query)) words.emplace_back(word);
      return storage::keyword_search_channel_memories(**storage, words, args->exclude_sensitive, args->min_timestamp,
                                                      args->max_timestamp, limit);
    });
    if (!rows) return std::unexpected(rows.error());
    base::Json memories = base::Json::array();
    for (const auto& row : *rows) {
      memories.push_back({{"content", row.content},
                          {"sensitivity_tier", row.sensitivity_tier},
                          {"captured_at", base::format_local_datetime(row.created_at)},
                          {"topic_key", text_or_null(row.topic_key)}});
    }
    const std::size_t count = memories.size();
    return base::Json{{"query", std::move(args->query)}, {"memories", std::move(memories)}, {"count", count}};
  }
};

}  // namespace search_memories_impl

std::shared_ptr<const AgentTool> search_memories_tool() {
  return std::make_shared<search_memories_impl::SearchMemoriesTool>();
}

}  // namespace vantlecor::agent::tools
