#include "agent/tools/web_relay.h"

#include <memory>
#include <optional>
#include <utility>

#include "base/record_forms.h"
#include "net/cloud_request.h"
#include "net/http_client.h"

namespace vantlecor::agent::tools {

namespace {

ToolError failed(std::string_view tool, std::string_view step, base::Error cause) {
  return ToolError::execution_failed(base::Error::wrap(std::string(tool) + std::string(step), std::move(cause)));
}

std::optional<ToolError> refusal_of(const WebRelayRoute& route, int status) {
  for (const WebRelayRefusal& r : route.refusals) {
    if (r.status == status) return ToolError{r.kind, base::Error(std::string(r.message))};
  }
  if (status == 401) return ToolError::unavailable(std::string(kWebSessionExpired));
  if (status >= 200 && status <= 299) return std::nullopt;
  return ToolError::execution_failed(
      base::Error(std::string(route.tool) + " upstream returned HTTP " + net::status_text(status)));
}

// The rest of the body, refused once it passes the reply limit (the stream is then dropped,
// which closes the exchange).
base::Result<std::string> read_reply(net::HttpStream& stream) {
  std::string body;
  for (;;) {
    auto piece = stream.next();
    if (!piece) return base::fail(std::move(piece).error());
    if (!*piece) return body;
    if (body.size() + (*piece)->size() > kWebRelayMaxReplyBytes) return base::fail(std::string(kWebRelayReplyTooLarge));
    body += **piece;
  }
}

}  // namespace

ToolOutcome<std::string> web_relay_post(const ToolContext& context, const WebRelayRoute& route,
                                        const inference::CloudCallOptions& options, std::string body) {
  if (!context.session_token) return std::unexpected(ToolError::unavailable(std::string(route.signed_out)));
  if (context.base_url.empty()) return std::unexpected(ToolError::unavailable(std::string(kWebRelayNotConfigured)));
  auto client = inference::cloud_call_client(options);
  if (!client) return std::unexpected(failed("", "http client setup", std::move(client).error()));
  net::HttpRequest request = net::json_post(net::cloud_url(inference::cloud_base_url(context.base_url, options), route.path),
                                            std::move(body));
  request.headers.push_back({"Authorization", "Bearer " + *context.session_token});
  auto opened = (*client)->open_stream(std::move(request), net::StreamLimits{.total = options.timeout});
  if (!opened) return std::unexpected(failed(route.tool, " request failed", std::move(opened).error()));
  if (auto refused = refusal_of(route, (*opened)->head().status)) return std::unexpected(std::move(*refused));
  auto reply = read_reply(**opened);
  if (!reply) return std::unexpected(failed(route.tool, " parse", std::move(reply).error()));
  return std::move(*reply);
}

ToolOutcome<void> decode_web_reply(std::string_view tool, std::string_view text,
                                   const base::record::RecordFields& fields, void* record) {
  base::record::TextSource source(text);
  auto decoded = [&]() -> base::Status {
    auto first = VTRY(source.next());
    VTRY(base::record::read_record(source, std::move(first), fields, record));
    return source.finish();
  }();
  if (!decoded) return std::unexpected(failed(tool, " parse", std::move(decoded).error()));
  return {};
}

}  // namespace vantlecor::agent::tools
