#include "auth/types.h"

#include <nlohmann/json.hpp>

namespace vantlecor::auth {

std::string_view refresh_kind_name(RefreshErrorKind kind) {
  return kind == RefreshErrorKind::Rejected ? "rejected" : "network";
}

nlohmann::ordered_json CloudAuthStatus::to_json() const {
  nlohmann::ordered_json j;
  j["signed_in"] = signed_in;
  j["email"] = email ? nlohmann::ordered_json(*email) : nlohmann::ordered_json(nullptr);
  if (offline_mode) j["offline_mode"] = true;
  if (offline_grace_until) j["offline_grace_until"] = *offline_grace_until;
  if (offline_reason) {
    j["offline_reason"] = *offline_reason == OfflineReason::Unreachable ? "unreachable" : "session_rejected";
  }
  return j;
}

nlohmann::ordered_json OAuthStartInfo::to_json() const {
  nlohmann::ordered_json j;
  j["port"] = port;
  j["csrf_state"] = csrf_state;
  j["scheme"] = scheme;
  return j;
}

AuthOptions with_defaults(AuthOptions options) {
  if (options.default_base_url.empty()) options.default_base_url = config::default_api_base_url();
  if (!options.resolve_base_url) {
    options.resolve_base_url = [](std::string_view requested) { return config::cloud_call_base_url(requested); };
  }
  return options;
}

}  // namespace vantlecor::auth
