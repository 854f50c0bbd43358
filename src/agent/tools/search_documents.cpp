#include "agent/tools/search_documents.h"

#include <cmath>
#include <unordered_set>

#include "agent/tools/conventions.h"
#include "base/local_time.h"
#include "base/text.h"
#include "retrieval/evidence.h"
#include "retrieval/hybrid.h"
#include "retrieval/source_texts.h"

namespace vantlecor::agent::tools {

namespace search_documents_impl {

namespace rec = base::record;

// The module's name, which its task failures carry.
constexpr std::string_view kModule = "search_documents";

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

constexpr std::uint32_t kDefaultLimit = 8;
constexpr std::uint32_t kMaxLimit = 25;
// Characters of each hit's excerpt.
constexpr std::size_t kSnippetBudget = 3000;

// The distinct items among the hits, in first-seen order.
std::vector<std::string> distinct_items(const std::vector<retrieval::RetrievalCandidate>& hits) {
  std::vector<std::string> ids;
  std::unordered_set<std::string_view> seen;
  for (const auto& hit : hits) {
    if (seen.insert(hit.id).second) ids.push_back(hit.id);
  }
  return ids;
}

base::Json score_json(float score) { return std::isfinite(score) ? base::Json(static_cast<double>(score)) : base::Json(); }

class SearchDocumentsTool final : public AgentTool {
 public:
  std::string_view name() const override { return kSearchDocumentsName; }
  std::string_view description() const override { return kSearchDocumentsDescription; }
  base::Json parameters() const override {
    return tool_schema(
        {
            {"query", string_property("Keyword, phrase, or distinctive substring.")},
            {"min_timestamp", schema_min_timestamp_prop()},
            {"max_timestamp", schema_max_timestamp_prop()},
            {"limit", integer_property("Max documents to return (default 8, max 25).", 1, kMaxLimit)},
        },
        {"query"});
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    if (base::trim_unicode(args->query).empty())
      return std::unexpected(ToolError::invalid_arguments(std::string(kQueryMustNotBeEmpty)));
    auto storage = tool_storage(context);
    if (!storage) return std::unexpected(storage.error());
    const std::uint32_t limit = clamp_limit(args->limit, kDefaultLimit, kMaxLimit);
    const storage::SearchFilter filter{.source_types = std::vector<std::string>{"Document", "Brief"},
                                       .min_timestamp = args->min_timestamp,
                                       .max_timestamp = args->max_timestamp,
                                       .min_similarity = std::nullopt};
    // The two sides and the text job go to the blocking pool only when a worker is idle, and
    // run here otherwise, so this thread never waits for work queued behind it.
    auto found = run_tool_job(kModule, [&]() -> ToolOutcome<base::Json> {
      const retrieval::HybridSources sources{.storage = *storage, .embedder = context.embedder};
      const auto hits = retrieval::retrieve_local_hybrid(sources, args->query, std::nullopt, &filter, limit, limit);
      const auto texts = retrieval::inference_run_blocking(distinct_items(hits), *storage);
      base::Json documents = base::Json::array();
      for (const auto& hit : hits) {
        const auto text = texts.find(hit.id);
        documents.push_back(
            {{"path", hit.source_id.value_or("")},
             {"title", hit.title},
             {"modified_at", base::format_local_datetime(hit.timestamp)},
             {"snippet", retrieval::materialize_doc_evidence(text == texts.end() ? std::string_view() : text->second,
                                                             {hit.text}, args->query, kSnippetBudget)},
             {"score", score_json(hit.score)}});
      }
      return documents;
    });
    if (!found) return std::unexpected(found.error());
    const std::size_t count = found->size();
    return base::Json{{"query", std::move(args->query)}, {"documents", std::move(*found)}, {"count", count}};
  }
};

}  // namespace search_documents_impl

std::shared_ptr<const AgentTool> search_documents_tool() {
  return std::make_shared<search_documents_impl::SearchDocumentsTool>();
}

}  // namespace vantlecor::agent::tools
