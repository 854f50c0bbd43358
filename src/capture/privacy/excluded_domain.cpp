#include "capture/privacy/excluded_domain.h"

#include "base/text.h"
#include "capture/privacy/address.h"
#include "capture/privacy/app_names.h"

namespace vantlecor::capture::privacy {

std::vector<DomainPattern> compile_domain_patterns(const std::vector<std::string>& excluded_domains) {
  std::vector<DomainPattern> out;
  for (const auto& entry : excluded_domains) {
    std::string pattern = base::to_lower(base::trim_unicode(entry));
    std::string domain = pattern.size() > 1 && pattern.starts_with("*.") ? pattern.substr(2) : pattern;
    if (domain.empty()) continue;
    out.push_back({std::move(domain), std::move(pattern)});
  }
  return out;
}

std::optional<CaptureSkipReason> match_domain_patterns(const std::vector<DomainPattern>& patterns,
                                                       std::string_view text) {
  const auto host_text = url_host(text);
  if (!host_text) return std::nullopt;
  const std::string host = base::to_lower(*host_text);
  for (const auto& p : patterns) {
    if (host_in_domain(host, p.domain)) return skip::ExcludedDomain{p.pattern};
  }
  return std::nullopt;
}

std::optional<CaptureSkipReason> ExcludedDomainGate::check(const CaptureGateContext& context) {
  if (patterns_.empty()) return std::nullopt;
  if (context.url) {
    if (auto reason = match_domain_patterns(patterns_, *context.url)) return reason;
  }
  for (std::string_view url : find_urls(context.window_title)) {
    if (auto reason = match_domain_patterns(patterns_, url)) return reason;
  }
  if (!context.url && is_browser_app(context.app_name)) {
    return skip::BrowserUrlUnresolved{std::string(context.app_name)};
  }
  return std::nullopt;
}

}  // namespace vantlecor::capture::privacy
