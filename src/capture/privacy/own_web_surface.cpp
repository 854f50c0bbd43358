#include "capture/privacy/own_web_surface.h"

#include <charconv>

#include "base/text.h"
#include "capture/privacy/address.h"
#include "capture/privacy/app_names.h"
#include "config/cloud_address.h"

namespace vantlecor::capture::privacy {
namespace {

constexpr std::uint16_t kOwnDevPorts[] = {5173, 5000};
constexpr std::string_view kOwnLoopbackHosts[] = {"localhost", "127.0.0.1"};

// A decimal port that fits 16 bits, optionally after one "+".
std::optional<std::uint16_t> own_parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t port = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

bool own_is_dev_port(std::uint16_t port) { return port == 5000 || port == 5173; }

}  // namespace

std::string_view own_web_domain() { return config::kServiceDomain; }

std::optional<std::string> is_own_web_surface(std::string_view text, const OwnSurfaces& own) {
  const auto rest = strip_web_scheme(text);
  if (!rest) return std::nullopt;
  const std::string_view authority = authority_without_user_info(*rest);
  const std::size_t colon = authority.find(':');
  const std::string host = base::to_lower(authority.substr(0, colon));
  const auto port = colon == std::string_view::npos ? std::nullopt : own_parse_port(authority.substr(colon + 1));
  if (host.empty()) return std::nullopt;
  const std::string_view domain = own_web_domain();
  if (host_in_domain(host, domain)) return host;
  if (!port) return std::nullopt;
  const std::uint16_t number = *port;
  const bool loopback = host == "localhost" || host == "127.0.0.1";
  const bool ui_server = host == "127.0.0.1" && own.ui_server_port.value_or(0) == number && number != 0;
  if ((loopback && own_is_dev_port(number)) || ui_server) return host + ":" + std::to_string(number);
  return std::nullopt;
}

std::optional<CaptureSkipReason> OwnWebSurfaceGate::check(const CaptureGateContext& context) {
  if (context.url) {
    if (auto surface = is_own_web_surface(*context.url, own_)) return skip::ExcludedDomain{std::move(*surface)};
  }
  for (std::string_view url : find_urls(context.window_title)) {
    if (auto surface = is_own_web_surface(url, own_)) return skip::ExcludedDomain{std::move(*surface)};
  }
  if (context.url || !context.page_text || !is_browser_app(context.app_name)) return std::nullopt;
  const std::string page = base::to_lower(*context.page_text);
  if (page.find(own_web_domain()) != std::string::npos) return skip::ExcludedDomain{std::string(own_web_domain())};
  for (std::string_view host : kOwnLoopbackHosts) {
    for (std::uint16_t port : kOwnDevPorts) {
      std::string origin = std::string(host) + ":" + std::to_string(port);
      if (page.find(origin) != std::string::npos) return skip::ExcludedDomain{std::move(origin)};
    }
  }
  if (own_.ui_server_port) {
    std::string origin = "127.0.0.1:" + std::to_string(*own_.ui_server_port);
    if (page.find(origin) != std::string::npos) return skip::ExcludedDomain{std::move(origin)};
  }
  return std::nullopt;
}

}  // namespace vantlecor::capture::privacy
