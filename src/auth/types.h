// Values the cloud account's components share: its log target, the sign-in status and refresh
// failure records, the browser sign-in's start answer and the options the components are built with.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "config/cloud_address.h"

namespace vantlecor::auth {

inline constexpr std::string_view kLogTarget = "vantlecor_desktop_lib::commands::auth";

// An expired session stays usable offline this long after its token's expiry.
inline constexpr std::int64_t kOfflineGraceSecs = 2'592'000;
// A refresh token the service refused is not sent again for this long.
inline constexpr std::int64_t kRejectedRefreshWindowSecs = 900;
inline constexpr std::uint16_t kCallbackPort = 17380;
inline constexpr std::string_view kSignedInEvent = "auth:signed-in";

enum class RefreshErrorKind { Network, Rejected };
struct RefreshError {
  RefreshErrorKind kind;
  std::string message;
};
std::string_view refresh_kind_name(RefreshErrorKind kind);  // "network" / "rejected"

enum class OfflineReason { Unreachable, SessionRejected };

struct CloudAuthStatus {
  bool signed_in = false;
  std::optional<std::string> email;
  bool offline_mode = false;
  std::optional<std::int64_t> offline_grace_until;
  std::optional<OfflineReason> offline_reason;

  static CloudAuthStatus signed_out() { return {}; }
  static CloudAuthStatus online(std::string email) { return {true, std::move(email), false, {}, {}}; }
  // {"signed_in":…,"email":…} plus the offline members only when they apply.
  nlohmann::ordered_json to_json() const;
  bool operator==(const CloudAuthStatus&) const = default;
};

struct OAuthStartInfo {
  std::uint16_t port = kCallbackPort;
  std::string csrf_state;
  std::string scheme = std::string(config::kDeepLinkScheme);
  // {"port":…,"csrf_state":…,"scheme":…}
  nlohmann::ordered_json to_json() const;
};

struct AuthOptions {
  // The service's built-in address; the status commands always use it.
  std::string default_base_url;
  // Turns a requested address into an allowed one (the allowlist); empty: the program's own.
  std::function<std::string(std::string_view)> resolve_base_url;
  std::chrono::milliseconds probe_timeout{3'000};
  std::chrono::milliseconds request_timeout{30'000};
  std::chrono::milliseconds activation_timeout{60'000};
  // The browser sign-in listener's port; 0 takes any free one (tests), reported by the start.
  std::uint16_t callback_port = kCallbackPort;
  // How long a browser sign-in's anti-forgery state is accepted.
  std::chrono::seconds oauth_state_lifetime{300};
};

// The options with the program's own address and allowlist filled in where they are empty.
AuthOptions with_defaults(AuthOptions options);

}  // namespace vantlecor::auth
