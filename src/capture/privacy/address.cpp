#include "capture/privacy/address.h"

#include "base/regex.h"

namespace vantlecor::capture::privacy {

std::optional<std::string_view> strip_web_scheme(std::string_view text) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (text.starts_with(scheme)) return text.substr(scheme.size());
  }
  return std::nullopt;
}

std::string_view authority_without_user_info(std::string_view after_scheme) {
  std::string_view authority = after_scheme.substr(0, after_scheme.find('/'));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority;
}

std::optional<std::string_view> url_host(std::string_view text) {
  const auto rest = strip_web_scheme(text);
  if (!rest) return std::nullopt;
  const std::string_view authority = authority_without_user_info(*rest);
  const std::size_t colon = authority.find(':');
  if (colon == 0) return std::nullopt;
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return std::nullopt;
  return host;
}

bool host_in_domain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

std::vector<std::string_view> find_urls(std::string_view text) {
  static const base::Regex pattern("URL", "https?://[^\\s/]+(/[^\\s]*)?");
  std::vector<std::string_view> out;
  for (const auto& m : pattern.find_all(text)) out.push_back(m.group(text, 0));
  return out;
}

}  // namespace vantlecor::capture::privacy
