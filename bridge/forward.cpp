#include "forward.h"

#include "base/text.h"
#include "net/http_client.h"

namespace vantlecor::bridge {
namespace {

void answer_locally(const ForwardShared& shared, ReplySender& sender, const Json& message, std::string_view sentence) {
  auto cached = shared.cache->snapshot();
  if (auto reply = local_answer(message, sentence, cached ? &*cached : nullptr)) sender.send(std::move(*reply));
}

std::string_view sentence_for_status(int status) {
  switch (status) {
    case 401: return kRefusedSentence;
    case 429: return kRateLimitedSentence;
    case 503: return kNotSignedInSentence;
    default: return kNotRunningSentence;
  }
}

void finish(const ForwardShared& shared, ReplySender& sender, const Json& message,
            base::Result<net::HttpResponse> response) {
  if (!response) {
    const base::Error& e = response.error();
    if (e.is(net::kHttpCancelled)) return;  // the bridge is shutting down; nobody reads replies
    if (e.is(net::kHttpBodyError))
      shared.note(fmt::format("[vantlecor-mcp] response body failed: {}", e.message));
    else
      shared.note(fmt::format("[vantlecor-mcp] {} unreachable: {}", shared.endpoint, e.message));
    answer_locally(shared, sender, message, kNotRunningSentence);
    return;
  }
  const int status = response->status;
  if (status < 200 || status > 299) {
    auto phrase = net::http_reason_phrase(status);
    shared.note(fmt::format("[vantlecor-mcp] endpoint returned {} {}", status,
                            phrase ? *phrase : std::string_view("<unknown status code>")));
    answer_locally(shared, sender, message, sentence_for_status(status));
    return;
  }
  std::string text = base::utf8_lossy(response->body);
  if (base::trim_unicode(text).empty()) return;
  auto value = parse_json(text);
  if (!value) {
    shared.note(fmt::format("[vantlecor-mcp] unparseable response: {}", value.error().message));
    answer_locally(shared, sender, message, kNotRunningSentence);
    return;
  }
  if (request_method(message) == "tools/list" && value->is_object()) {
    if (auto result = value->find("result"); result != value->end()) shared.cache->store(*result);
  }
  if (has_request_id(message)) sender.send(std::move(*value));
}

}  // namespace

void bridge_forward(const ForwardShared& shared, ReplySender sender, Json message) {
  if (!shared.token) {
    answer_locally(shared, sender, message, kNoTokenSentence);
    return;
  }
  net::HttpRequest request;
  request.method = "POST";
  request.url = shared.endpoint;
  request.headers = {{"Authorization", "Bearer " + *shared.token}, {"Content-Type", "application/json"}};
  request.body = base::compact(message);  // compact, members in key order
  // The completion must not own the client: it runs on the client's own thread.
  ForwardShared rest{nullptr, shared.endpoint, shared.token, shared.cache, shared.note};
  shared.client->send_async(
      std::move(request),
      [rest = std::move(rest), sender = std::move(sender), message = std::move(message)](
          base::Result<net::HttpResponse> response) mutable { finish(rest, sender, message, std::move(response)); });
}

}  // namespace vantlecor::bridge
