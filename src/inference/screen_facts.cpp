#include "inference/screen_facts.h"

#include "base/log.h"
#include "base/text.h"
#include "capture/privacy/redact.h"
#include "config/cloud_ai.h"
#include "inference/json_fields.h"
#include "net/cloud_request.h"
#include "net/http_client.h"

namespace vantlecor::inference {
namespace {

constexpr std::string_view kScreenFactsTarget = "vantlecor_desktop_lib::inference::cloud";
constexpr std::size_t kUnparsedPreviewBytes = 256;

}  // namespace

std::string_view strip_json_code_fence(std::string_view text) {
  text = base::trim_unicode(text);
  if (text.size() >= 7 && text.starts_with("```json")) {
    text.remove_prefix(7);
  } else if (text.size() >= 3 && text.starts_with("```")) {
    text.remove_prefix(3);
  }
  text = base::trim_unicode(text);
  while (text.ends_with("```")) text.remove_suffix(3);
  return base::trim_unicode(text);
}

std::string_view truncate_utf16_4000(std::string_view text) {
  if (text.size() <= kScreenSnippetUtf16Units) return text;
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t width = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    const std::size_t char_units = width == 4 ? 2 : 1;
    if (units + char_units > kScreenSnippetUtf16Units || at + width > text.size()) break;
    units += char_units;
    at += width;
  }
  return text.substr(0, at);
}

std::string screen_extract_request_body(std::string_view snippet, std::string_view detector_id,
                                        const std::optional<std::string>& app_name) {
  base::OrderedJson body = base::OrderedJson::object();
  body["snippet"] = std::string(snippet);
  body["detectorId"] = std::string(detector_id);
  if (app_name) {
    base::OrderedJson focus = base::OrderedJson::object();
    focus["appName"] = *app_name;
    body["focusContext"] = std::move(focus);
  } else {
    body["focusContext"] = nullptr;
  }
  return base::compact(body);
}

base::Result<intelligence::RelationshipTripleWire> read_relationship_fact_row(const base::Json& row) {
  if (!row.is_object()) return base::fail("invalid type for a fact row, expected an object");
  intelligence::RelationshipTripleWire fact;
  fact.subject_display_name = VTRY(required_string_field(row, "subjectDisplayName"));
  fact.predicate = VTRY(required_string_field(row, "predicate"));
  fact.object_value = VTRY(required_string_field(row, "objectValue"));
  fact.confidence = VTRY(required_number_field(row, "confidence"));
  fact.valid_from = VTRY(optional_string_field(row, "validFrom"));
  fact.deadline = VTRY(optional_string_field(row, "deadline"));
  return fact;
}

base::Result<std::vector<intelligence::RelationshipTripleWire>> parse_relationship_fact_rows(std::string_view json) {
  const auto parsed = VTRY(base::parse_json_strict(json));
  if (!parsed.is_array()) return base::fail("invalid type for the facts, expected an array");
  std::vector<intelligence::RelationshipTripleWire> facts;
  for (const auto& row : parsed) facts.push_back(VTRY(read_relationship_fact_row(row)));
  return facts;
}

std::vector<intelligence::RelationshipTripleWire> extract_relationship_facts(std::string_view base_url,
                                                                             std::string_view session_token,
                                                                             std::string_view text,
                                                                             std::string_view app_name,
                                                                             const CloudCallOptions& options) {
  if (!config::CLOUD_AI_ENABLED.load()) return {};
  const auto redacted = capture::privacy::redact_secrets(text);
  const std::string snippet(truncate_utf16_4000(redacted.text));
  const std::string url = net::cloud_url(cloud_base_url(base_url, options), "/api/inference/screen-extract");

  auto client = cloud_call_client(options);
  if (!client) {
    log::warn(kScreenFactsTarget, "relationship-fact extract: HTTP client build failed",
              {log::text("error", client.error().chain())});
    return {};
  }
  net::HttpRequest request =
      net::json_post(url, screen_extract_request_body(snippet, kRelationshipFactDetector, std::string(app_name)));
  request.headers.push_back({"Authorization", "Bearer " + std::string(session_token)});
  request.headers.push_back({"X-Vantlecor-Client", "desktop"});
  auto answer = (*client)->send(std::move(request));
  if (!answer) {
    log::warn(kScreenFactsTarget, "relationship-fact extract: HTTP request failed",
              {log::text("error", answer.error().chain())});
    return {};
  }
  if (answer->status < 200 || answer->status > 299) {
    log::warn(kScreenFactsTarget, "relationship-fact extract: non-2xx response",
              {log::display("status", answer->status), log::text("body", cloud_body_for_log(answer->body))});
    return {};
  }
  const auto dto = base::parse_json_strict(answer->body);
  const auto json_text = [&]() -> base::Result<std::string> {
    if (!dto) return base::fail(dto.error());
    if (!dto->is_object()) return base::fail("invalid type for the answer, expected an object");
    return required_string_field(*dto, "json");
  }();
  if (!json_text) {
    log::warn(kScreenFactsTarget, "relationship-fact extract: failed to deserialize response",
              {log::text("error", json_text.error().chain())});
    return {};
  }
  const std::string_view stripped = strip_json_code_fence(*json_text);
  auto facts = parse_relationship_fact_rows(stripped);
  if (!facts) {
    log::warn(kScreenFactsTarget, "relationship-fact extract: triples JSON parse failed",
              {log::text("error", facts.error().chain()),
               log::text("raw", std::string(base::truncate_utf8(stripped, kUnparsedPreviewBytes)))});
    return {};
  }
  return std::move(*facts);
}

}  // namespace vantlecor::inference
