#include "capture/privacy/auth_domain.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "capture/privacy/address.h"

namespace vantlecor::capture::privacy {

namespace {

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// Full Unicode lowering, which for ASCII text is the plain one.
std::string lowered_text(std::string_view text) { return is_ascii(text) ? base::ascii_lower(text) : base::to_lower(text); }

}  // namespace

std::string AuthRule::reported() const {
  switch (kind) {
    case Kind::ExactHost: return host;
    case Kind::DomainAndSubdomains: return "*." + host;
    case Kind::HostAndPath: return host + "/" + segment;
  }
  return host;
}

bool AuthRule::matches(std::string_view h, std::string_view path) const {
  switch (kind) {
    case Kind::ExactHost: return h == host;
    case Kind::DomainAndSubdomains: return host_in_domain(h, host);
    case Kind::HostAndPath: {
      if (h != host) return false;
      const std::string exact = "/" + segment;
      return path == exact || path.starts_with(exact + "/");
    }
  }
  return false;
}

std::vector<AuthRule> sign_in_rules() {
  using K = AuthRule::Kind;
  std::vector<AuthRule> rules;
  for (std::string_view host : kSignInHosts) rules.push_back({K::ExactHost, std::string(host), ""});
  rules.insert(rules.end(), {
                                {K::DomainAndSubdomains, "auth0.com", ""},
                                {K::DomainAndSubdomains, "okta.com", ""},
                                {K::DomainAndSubdomains, "onelogin.com", ""},
                                {K::HostAndPath, "account.microsoft.com", "security"},
                                {K::HostAndPath, "github.com", "login"},
                                {K::HostAndPath, "github.com", "sessions"},
                            });
  return rules;
}

std::optional<std::string> auth_domain_match(std::string_view text, const std::vector<AuthRule>& rules) {
  const auto rest = strip_web_scheme(text);
  if (!rest) return std::nullopt;
  const std::size_t slash = rest->find('/');
  const std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest->substr(slash);
  const std::string_view authority = authority_without_user_info(*rest);
  const std::size_t colon = authority.find(':');
  if (colon == 0 || authority.empty()) return std::nullopt;
  const std::string_view raw_host = authority.substr(0, colon);
  // Most hosts are short ASCII: lowered on the stack, as the full Unicode lowering would give.
  std::array<char, 64> buffer;
  std::string lowered;
  std::string_view host;
  if (raw_host.size() <= buffer.size() && is_ascii(raw_host)) {
    std::ranges::transform(raw_host, buffer.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    host = std::string_view(buffer.data(), raw_host.size());
  } else {
    lowered = base::to_lower(raw_host);
    host = lowered;
  }
  for (const auto& rule : rules) {
    if (rule.matches(host, path)) return rule.reported();
  }
  return std::nullopt;
}

std::optional<std::string> find_auth_url_in_text(std::string_view text, const std::vector<AuthRule>& rules) {
  if (text.find("http") == std::string_view::npos) return std::nullopt;  // every address the pattern finds has it
  for (std::string_view url : find_urls(text)) {
    if (auto hit = auth_domain_match(url, rules)) return hit;
  }
  return std::nullopt;
}

std::optional<CaptureSkipReason> SignInPageGate::check(const CaptureGateContext& context) {
  if (context.url) {
    const std::string_view url = *context.url;
    const bool has_scheme = url.starts_with("http://") || url.starts_with("https://");
    const std::string address = has_scheme ? std::string(url) : "https://" + std::string(url);
    if (auto hit = auth_domain_match(address, rules_)) return skip::AuthDomain{std::move(*hit)};
  }
  if (auto hit = find_auth_url_in_text(context.window_title, rules_)) return skip::AuthDomain{std::move(*hit)};
  const std::string title = lowered_text(context.window_title);
  for (std::string_view host : kSignInHosts) {
    if (title.find(host) != std::string::npos) return skip::AuthDomain{std::string(host)};
  }
  if (context.text_from_ocr && context.page_text) {
    if (auto hit = find_auth_url_in_text(*context.page_text, rules_)) return skip::AuthDomain{std::move(*hit)};
  }
  return std::nullopt;
}

}  // namespace vantlecor::capture::privacy
