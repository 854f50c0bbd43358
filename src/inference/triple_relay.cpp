#include "inference/triple_relay.h"

#include <limits>

#include "base/json.h"
#include "base/log.h"
#include "capture/privacy/redact.h"
#include "inference/screen_facts.h"
#include "net/cloud_request.h"
#include "net/http_client.h"

namespace vantlecor::inference {

std::string triple_relay_body(const ExtractionMessage& m) {
  using capture::privacy::redact_secrets;
  base::OrderedJson body = base::OrderedJson::object();
  body["messageId"] = m.message_id;
  body["senderName"] = redact_secrets(m.sender_name).text;
  body["senderEmail"] = m.sender_email;
  body["subject"] = redact_secrets(m.subject).text;
  body["bodyText"] = redact_secrets(m.body_text).text;
  body["receivedAt"] = m.received_at;
  body["channel"] = m.channel;
  body["messageType"] = m.message_type ? base::OrderedJson(*m.message_type) : base::OrderedJson(nullptr);
  return base::compact(body);
}

base::Result<std::vector<intelligence::TripleInput>> parse_triple_relay_reply(std::string_view body) {
  const auto parsed = VTRY(base::parse_json_strict(body));
  if (!parsed.is_object()) return base::fail("invalid type, expected an object");
  const auto rows = parsed.find("triples");
  if (rows == parsed.end()) return base::fail("missing field `triples`");
  if (!rows->is_array()) return base::fail("invalid type for `triples`, expected an array");
  std::vector<intelligence::TripleInput> out;
  for (const auto& row : *rows) {
    auto fact = VTRY(read_relationship_fact_row(row));
    out.push_back({.subject = std::move(fact.subject_display_name),
                   .predicate = std::move(fact.predicate),
                   .object = std::move(fact.object_value),
                   .valid_from = std::move(fact.valid_from),
                   .confidence = fact.confidence});
  }
  return out;
}

CloudTripleRelay::CloudTripleRelay(std::string base_url, std::string session_token,
                                   std::shared_ptr<net::HttpClient> client, CloudCallOptions options)
    : base_url_(std::move(base_url)),
      session_token_(std::move(session_token)),
      client_(std::move(client)),
      options_(std::move(options)) {}

std::vector<intelligence::TripleInput> CloudTripleRelay::extract(const ExtractionMessage& message,
                                                                 std::stop_token stop) {
  const std::string url = net::cloud_url(cloud_base_url(base_url_, options_), "/api/intelligence/extract-triples");
  net::HttpRequest request = net::json_post(url, triple_relay_body(message));
  request.headers.push_back({"Authorization", "Bearer " + session_token_});
  request.headers.push_back({"X-Vantlecor-Client", "desktop"});
  auto stream = client_->open_stream(std::move(request), {}, stop);
  if (!stream) {
    log::warn(kTripleRelayTarget, "Triple extraction relay request failed; dropping batch",
              {log::text("error", stream.error().chain()), log::text("message_id", message.message_id)});
    return {};
  }
  const int status = (*stream)->head().status;
  if (status < 200 || status > 299) {
    log::warn(kTripleRelayTarget, "Triple extraction relay returned non-success; dropping batch",
              {log::display("status", status), log::text("message_id", message.message_id)});
    return {};
  }
  auto facts = [&]() -> base::Result<std::vector<intelligence::TripleInput>> {
    const std::string body = VTRY((*stream)->read_to_end(std::numeric_limits<std::size_t>::max(), stop));
    return parse_triple_relay_reply(body);
  }();
  if (!facts) {
    log::warn(kTripleRelayTarget, "Triple extraction relay returned malformed JSON; dropping batch",
              {log::text("error", facts.error().chain()), log::text("message_id", message.message_id)});
    return {};
  }
  return std::move(*facts);
}

}  // namespace vantlecor::inference
