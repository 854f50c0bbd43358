#include "agent/tools/web_search.h"

#include <algorithm>

#include "agent/tools/conventions.h"
#include "agent/tools/web_relay.h"
#include "base/text.h"

namespace vantlecor::agent::tools {

namespace web_search_impl {

namespace rec = base::record;

struct Args {
  std::string query;
  std::optional<std::uint32_t> max_results;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, query, rec::Str, true),
    VRECORD_FIELD(Args, max_results, rec::Opt<rec::U32>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

// One hit of the relay's reply; "snippet" and "content" are empty when absent.
struct Hit {
  std::string title;
  std::string url;
  std::string snippet;
  std::string content;
};
const rec::FieldOps kHitFieldList[] = {
    VRECORD_FIELD(Hit, title, rec::Str, true),
    VRECORD_FIELD(Hit, url, rec::Str, true),
    VRECORD_FIELD(Hit, snippet, rec::Str),
    VRECORD_FIELD(Hit, content, rec::Str),
};
const rec::RecordFields kHitFields{"ResultDto", kHitFieldList};

struct HitRule {
  using T = Hit;
  static base::Result<Hit> read(rec::Source& s, rec::Scalar&& v) {
    Hit hit;
    if (auto read = rec::read_record(s, std::move(v), kHitFields, &hit); !read) return std::unexpected(read.error());
    return hit;
  }
  static base::Status write(rec::Sink& o, const Hit& v) { return rec::write_record(o, kHitFields, &v); }
};

struct Reply {
  std::optional<std::string> answer;
  std::vector<Hit> results;
};
const rec::FieldOps kReplyFieldList[] = {
    VRECORD_FIELD(Reply, answer, rec::Opt<rec::Str>),
    VRECORD_FIELD(Reply, results, rec::List<HitRule>),
};
const rec::RecordFields kReplyFields{"ResponseDto", kReplyFieldList};

constexpr std::uint32_t kDefaultResults = 5;
constexpr std::uint32_t kMaxResults = 10;
// A hit's text reaches the model cut to this many bytes, then "…".
constexpr std::size_t kHitTextBytes = 600;

constexpr WebRelayRefusal kRefusals[] = {
    {429, ToolError::Kind::Unavailable, "Web search daily quota reached. Try answering from local context."},
};
constexpr WebRelayRoute kRoute{.tool = kWebSearchName,
                               .path = "/api/web/search",
                               .signed_out = "Sign in to use web search.",
                               .refusals = kRefusals};

base::Json hit_json(Hit& hit) {
  const std::string& text = hit.content.empty() ? hit.snippet : hit.content;
  return {{"title", std::move(hit.title)},
          {"url", std::move(hit.url)},
          {"content", base::truncate_with_ellipsis(text, kHitTextBytes)}};
}

class WebSearchTool final : public AgentTool {
 public:
  explicit WebSearchTool(inference::CloudCallOptions relay) : relay_(std::move(relay)) {}

  std::string_view name() const override { return kWebSearchName; }
  std::string_view description() const override { return kWebSearchDescription; }
  base::Json parameters() const override {
    return tool_schema(
        {
            {"query", string_property("Short, entity-heavy search query. Include year/context when relevant (e.g. "
                                      "'Rowan Pike funeral 2026' not 'who is Rowan').")},
            {"max_results",
             integer_property("Number of results to return (default 5, max 10).", 1, kMaxResults)},
        },
        {"query"});
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    const std::string query(base::trim_unicode(args->query));
    if (query.empty()) return std::unexpected(ToolError::invalid_arguments("query cannot be empty"));
    const std::uint32_t count = clamp_limit(args->max_results, kDefaultResults, kMaxResults);
    auto text = web_relay_post(context, kRoute, relay_,
                               base::JsonObjectWriter().string("query", query).number("maxResults", count).finish());
    if (!text) return std::unexpected(std::move(text).error());
    Reply reply;
    if (auto decoded = decode_web_reply(kWebSearchName, *text, kReplyFields, &reply); !decoded)
      return std::unexpected(decoded.error());
    base::Json results = base::Json::array();
    for (Hit& hit : reply.results) results.push_back(hit_json(hit));
    const std::size_t found = results.size();
    return base::Json{{"query", query},
                      {"answer", text_or_null(reply.answer)},
                      {"results", std::move(results)},
                      {"count", found}};
  }

 private:
  inference::CloudCallOptions relay_;
};

}  // namespace web_search_impl

std::shared_ptr<const AgentTool> web_search_tool(inference::CloudCallOptions relay) {
  return std::make_shared<web_search_impl::WebSearchTool>(std::move(relay));
}

}  // namespace vantlecor::agent::tools
