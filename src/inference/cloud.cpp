#include "inference/cloud.h"

#include <fmt/format.h>

#include <array>
#include <set>

#include "base/error_kinds.h"
#include "base/json.h"
#include "base/log.h"
#include "config/cloud_address.h"
#include "config/cloud_ai.h"
#include "net/cloud_request.h"

namespace vantlecor::inference {

namespace {

constexpr std::string_view kCloudTarget = "vantlecor_desktop_lib::inference::cloud";
constexpr std::array<std::string_view, 6> kCloudErrorKindNames = {"Offline",  "Auth",     "RateLimited",
                                                                  "Disabled", "TooLarge", "Other"};

bool chain_has_kind(const base::Error& error, std::string_view kind) {
  for (const base::Error* e = error.cause.get(); e != nullptr; e = e->cause.get()) {
    if (e->kind == kind) return true;
  }
  return false;
}

// A JSON object whose top-level members are each given once; none otherwise.
std::optional<base::Json> cloud_object(std::string_view body, std::string& why) {
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  const auto note_keys = [&](int depth, base::Json::parse_event_t event, base::Json& parsed) {
    if (depth == 1 && event == base::Json::parse_event_t::key && !seen.insert(parsed.get<std::string>()).second) {
      duplicate = parsed.get<std::string>();
    }
    return true;
  };
  base::Json value = base::Json::parse(body, note_keys, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    why = "not a JSON value";
  } else if (duplicate) {
    why = fmt::format("duplicate field `{}`", *duplicate);
  } else if (!value.is_object()) {
    why = "not a JSON object";
  } else {
    return value;
  }
  return std::nullopt;
}

base::Result<std::uint64_t> required_count(const base::Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return base::fail(fmt::format("missing field `{}`", name));
  if (!it->is_number_unsigned())
    return base::fail(fmt::format("invalid value for `{}`: expected a whole number", name));
  return it->get<std::uint64_t>();
}

}  // namespace

std::string_view cloud_error_kind_name(CloudErrorKind kind) { return kCloudErrorKindNames[static_cast<int>(kind)]; }

base::Error cloud_error(CloudErrorKind kind, std::string message) {
  base::Error error(message, cloud_error_kind_name(kind));
  error.payload = std::make_shared<const nlohmann::json>(
      nlohmann::json{{"kind", cloud_error_kind_name(kind)}, {"message", std::move(message)}});
  return error;
}

std::optional<CloudError> cloud_error_of(const base::Error& error) {
  if (!error.payload || !error.payload->is_object()) return std::nullopt;
  const auto kind = error.payload->find("kind");
  const auto message = error.payload->find("message");
  if (kind == error.payload->end() || message == error.payload->end() || !kind->is_string() || !message->is_string()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kCloudErrorKindNames.size(); ++i) {
    if (*kind == kCloudErrorKindNames[i])
      return CloudError{static_cast<CloudErrorKind>(i), message->get<std::string>()};
  }
  return std::nullopt;
}

base::Error cloud_transport_error(std::string_view context, const base::Error& error) {
  if (chain_has_kind(error, base::kHttpConnectFailed)) {
    return cloud_error(CloudErrorKind::Offline,
                       "Couldn't reach Vantlecor. Check your connection — or, if you're running a local API, make "
                       "sure it's started.");
  }
  const auto timed_out = [&](std::string_view kind) { return error.kind == kind || chain_has_kind(error, kind); };
  if (timed_out(base::kHttpTimeout) || timed_out(base::kHttpHeadTimeout)) {
    return cloud_error(CloudErrorKind::Offline, "Vantlecor took too long to respond. Please try again.");
  }
  if (error.kind == base::kHttpRequestError) {
    return cloud_error(CloudErrorKind::Offline, fmt::format("Couldn't send the {} request to Vantlecor.", context));
  }
  if (error.kind == base::kHttpBodyError || error.kind == base::kInvalidJson) {
    return cloud_error(CloudErrorKind::Other, fmt::format("Got an unexpected response from Vantlecor ({}).", context));
  }
  return cloud_error(CloudErrorKind::Other, fmt::format("Vantlecor {} failed: {}", context, error.chain()));
}

base::Result<CloudInferenceLimits> parse_inference_limits(std::string_view body) {
  std::string why;
  const auto object = cloud_object(body, why);
  if (!object) return base::fail(why, base::kInvalidJson);
  auto chars = required_count(*object, "maxContentChars");
  if (!chars) return base::fail(chars.error().message, base::kInvalidJson);
  auto messages = required_count(*object, "maxMessages");
  if (!messages) return base::fail(messages.error().message, base::kInvalidJson);
  return CloudInferenceLimits{*chars, *messages};
}

base::Result<CloudInferenceLimits> fetch_inference_limits(std::string_view base_url, std::string_view session_token,
                                                          const CloudCallOptions& options) {
  if (!config::CLOUD_AI_ENABLED.load())
    return base::fail(cloud_error(CloudErrorKind::Disabled, std::string(kCloudDisabledMessage)));
  const std::string base =
      options.resolve_base_url ? options.resolve_base_url(base_url) : config::cloud_call_base_url(base_url);
  auto client = net::cloud_client(options.timeout);
  if (!client) return base::fail(cloud_transport_error("setup", client.error()));
  net::HttpRequest request;
  request.url = net::cloud_url(base, "/api/inference/limits");
  request.headers.push_back({"Authorization", "Bearer " + std::string(session_token)});
  auto answer = (*client)->send(std::move(request));
  if (!answer) return base::fail(cloud_transport_error("limits lookup", answer.error()));
  if (answer->status < 200 || answer->status > 299) {
    log::warn(kCloudTarget, "inference limits lookup returned a non-success status",
              {log::display("status", answer->status)});
    return base::fail("Couldn't load the cloud limits — please try again.");
  }
  auto limits = parse_inference_limits(answer->body);
  if (!limits) return base::fail(cloud_transport_error("limits parse", limits.error()));
  return limits;
}

}  // namespace vantlecor::inference
