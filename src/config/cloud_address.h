// Which cloud service address the program may talk to: a configured address is used only
// when it is on a short allowlist, otherwise the built-in default. Also the program's link
// scheme, which the browser sign-in and the window shell both name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantlecor::config {

// The cloud service's domain, fixed at build time.
inline constexpr std::string_view kServiceDomain = "api.vantlecor.app";
// The built-in address: the https origin of the service domain.
inline constexpr std::string_view kDefaultApiBaseUrl = "https://api.vantlecor.app";

// The scheme of the program's own links ("vantlecor://callback?…"), which the system hands to
// the running program and the browser sign-in returns through; the prefix such a link starts with.
inline constexpr std::string_view kDeepLinkScheme = "vantlecor";
inline constexpr std::string_view kDeepLinkPrefix = "vantlecor://";

// The configured address exactly as written when it is allowed, else the default (with a
// warning that names the configured address without user-info, query or fragment).
std::string api_base_url(std::string_view configured);

// The allowlist itself: https on the service domain or a subdomain (any port), or http on
// localhost / 127.0.0.1 with an explicit port 5000 or 5173; no user-info, query or fragment,
// no path once trailing slashes are removed (any number of them is allowed).
bool is_allowed_api_base_url(std::string_view configured);

// The address with any user-info, query and fragment removed, for log lines.
std::string redact_url_for_log(std::string_view url);

// The environment variable that points one run of the program at another service (the tests'
// and the demo's stand-in cloud).
inline constexpr std::string_view kApiBaseUrlOverrideEnv = "VANTLECOR_API_BASE_URL";

// Takes `address` as this run's built-in address when it is on the allowlist; otherwise logs a
// warning and keeps the compile-time one. Called once at start, before any cloud call.
bool set_api_base_url_override(std::string_view address);
// Back to the compile-time address (tests).
void clear_api_base_url_override();
// The override taken at start, if any.
std::optional<std::string> api_base_url_override();
// This run's built-in address: the override when one was taken, else kDefaultApiBaseUrl. The
// settings record's default and the uninstall beacon keep the compile-time address, so the
// override is never written into a settings file.
std::string default_api_base_url();
// The address a cloud call of the program goes to: the override when one was taken, else the
// configured address through the allowlist.
std::string cloud_call_base_url(std::string_view configured);

}  // namespace vantlecor::config
