#include "config/cloud_address.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>

#include "base/log.h"
#include "base/text.h"

namespace vantlecor::config {
namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib::config";

struct UrlHandle {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlHandle>;

// One part of a parsed address; nullopt when the address does not have it.
std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// Text that different URL readers could take for different hosts is refused outright:
// control characters, spaces (inside or around), backslashes, non-ASCII bytes. A query or a
// fragment, even an empty one, is never allowed, so "?" and "#" are refused as well, and so
// is "%": readers differ in decoding escapes in a host, and no allowed address needs one.
bool has_ambiguous_characters(std::string_view text) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f || c == '\\' || c == '?' || c == '#' || c == '%') return true;
  }
  return false;
}

bool host_in_service_domain(std::string_view host) {
  if (host == kServiceDomain) return true;
  return host.size() > kServiceDomain.size() + 1 && host.ends_with(kServiceDomain) &&
         host[host.size() - kServiceDomain.size() - 1] == '.';
}

// Every call appends its path after removing the base's trailing slashes, so "https://host//"
// names the same service as "https://host" and is judged as that.
std::string_view without_trailing_slashes(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  return address;
}

}  // namespace

bool is_allowed_api_base_url(std::string_view configured) {
  configured = without_trailing_slashes(configured);
  if (configured.empty() || has_ambiguous_characters(configured)) return false;
  Url url(curl_url());
  if (!url) return false;
  const std::string text(configured);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;

  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD) ||
      url_part(url.get(), CURLUPART_OPTIONS) || url_part(url.get(), CURLUPART_QUERY) ||
      url_part(url.get(), CURLUPART_FRAGMENT)) {
    return false;
  }
  const auto path = url_part(url.get(), CURLUPART_PATH);
  if (path && !path->empty() && *path != "/") return false;

  const auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  const auto host_raw = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host_raw) return false;
  const std::string host = base::ascii_lower(*host_raw);
  // A port equal to the scheme's default counts as no port.
  const auto port = url_part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);

  const std::string lowered_scheme = base::ascii_lower(*scheme);
  if (lowered_scheme == "https") return host_in_service_domain(host);
  if (lowered_scheme == "http") {
    return (host == "localhost" || host == "127.0.0.1") && port && (*port == "5000" || *port == "5173");
  }
  return false;
}

std::string redact_url_for_log(std::string_view url) {
  std::string_view rest = url;
  if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::string_view scheme;
  if (auto sep = rest.find("://"); sep != std::string_view::npos) {
    scheme = rest.substr(0, sep + 3);
    rest.remove_prefix(sep + 3);
  }
  // Whatever precedes the last "@" may be a user name and password.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(scheme) + std::string(rest);
}

std::string api_base_url(std::string_view configured) {
  if (is_allowed_api_base_url(configured)) return std::string(configured);
  log::warn(kTarget, "API base URL is not in the allowlist — using compile-time default",
            {log::text("configured_url", redact_url_for_log(configured)),
             log::text("fallback", std::string(kDefaultApiBaseUrl))});
  return std::string(kDefaultApiBaseUrl);
}

namespace {

// Set once at start (and by tests); read by every cloud call.
std::mutex override_mutex;
std::optional<std::string> override_address;  // guarded by override_mutex

}  // namespace

bool set_api_base_url_override(std::string_view address) {
  if (!is_allowed_api_base_url(address)) {
    log::warn(kTarget, "cloud address override is not in the allowlist — ignored",
              {log::text("variable", std::string(kApiBaseUrlOverrideEnv)),
               log::text("configured_url", redact_url_for_log(address)),
               log::text("using", std::string(kDefaultApiBaseUrl))});
    return false;
  }
  std::string taken(without_trailing_slashes(address));
  log::info(kTarget, "cloud address overridden for this run", {log::text("url", taken)});
  std::lock_guard lock(override_mutex);
  override_address = std::move(taken);
  return true;
}

void clear_api_base_url_override() {
  std::lock_guard lock(override_mutex);
  override_address.reset();
}

std::optional<std::string> api_base_url_override() {
  std::lock_guard lock(override_mutex);
  return override_address;
}

std::string default_api_base_url() { return api_base_url_override().value_or(std::string(kDefaultApiBaseUrl)); }

std::string cloud_call_base_url(std::string_view configured) {
  if (auto taken = api_base_url_override()) return *taken;
  return api_base_url(configured);
}

}  // namespace vantlecor::config
