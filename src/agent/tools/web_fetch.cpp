#include "agent/tools/web_fetch.h"

#include "agent/tools/conventions.h"
#include "agent/tools/web_relay.h"
#include "base/text.h"

namespace vantlecor::agent::tools {

namespace web_fetch_impl {

namespace rec = base::record;

struct Args {
  std::string url;
  std::optional<std::string> query;
};
const rec::FieldOps kArgsFieldList[] = {
    VRECORD_FIELD(Args, url, rec::Str, true),
    VRECORD_FIELD(Args, query, rec::Opt<rec::Str>),
};
const rec::RecordFields kArgsFields{"Args", kArgsFieldList, true};

struct Reply {
  std::string url;
  std::string text;
};
const rec::FieldOps kReplyFieldList[] = {
    VRECORD_FIELD(Reply, url, rec::Str, true),
    VRECORD_FIELD(Reply, text, rec::Str, true),
};
const rec::RecordFields kReplyFields{"ResponseDto", kReplyFieldList};

constexpr std::string_view kHttpsPrefix = "https://";

constexpr WebRelayRefusal kRefusals[] = {
    {400, ToolError::Kind::InvalidArguments, "server rejected URL"},
    {429, ToolError::Kind::Unavailable,
     "Web access daily quota reached. Try answering from local context or what web_search already returned."},
};
constexpr WebRelayRoute kRoute{.tool = kWebFetchName,
                               .path = "/api/web/fetch",
                               .signed_out = "Sign in to use web fetch.",
                               .refusals = kRefusals};

class WebFetchTool final : public AgentTool {
 public:
  explicit WebFetchTool(inference::CloudCallOptions relay) : relay_(std::move(relay)) {}

  std::string_view name() const override { return kWebFetchName; }
  std::string_view description() const override { return kWebFetchDescription; }
  base::Json parameters() const override {
    return tool_schema(
        {
            {"url", string_property("Full https:// URL of the page to fetch.")},
            {"query", string_property("What you're looking for on the page, in a few words. Reranks the page to the "
                                      "most relevant chunks. Strongly recommended for homepages and long pages.")},
        },
        {"url"});
  }

  ToolOutcome<base::Json> run(base::Json arguments, const ToolContext& context) const override {
    auto args = decode_args<Args>(arguments, kArgsFields);
    if (!args) return std::unexpected(args.error());
    const std::string_view url = base::trim_unicode(args->url);
    if (url.empty()) return std::unexpected(ToolError::invalid_arguments("url cannot be empty"));
    if (!url.starts_with(kHttpsPrefix))
      return std::unexpected(ToolError::invalid_arguments("only https:// URLs are supported"));
    base::JsonObjectWriter body;
    body.string("url", url);
    if (args->query) {
      if (const std::string_view query = base::trim_unicode(*args->query); !query.empty()) body.string("query", query);
    }
    auto text = web_relay_post(context, kRoute, relay_, body.finish());
    if (!text) return std::unexpected(std::move(text).error());
    Reply reply;
    if (auto decoded = decode_web_reply(kWebFetchName, *text, kReplyFields, &reply); !decoded)
      return std::unexpected(decoded.error());
    const std::size_t length = reply.text.size();
    return base::Json{{"url", std::move(reply.url)}, {"text", std::move(reply.text)}, {"length", length}};
  }

 private:
  inference::CloudCallOptions relay_;
};

}  // namespace web_fetch_impl

std::shared_ptr<const AgentTool> web_fetch_tool(inference::CloudCallOptions relay) {
  return std::make_shared<web_fetch_impl::WebFetchTool>(std::move(relay));
}

}  // namespace vantlecor::agent::tools
