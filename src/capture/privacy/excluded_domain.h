// The user's excluded domains: each entry names a domain (optionally as "*.domain"), which
// excludes that domain and its subdomains. A browser whose address cannot be read is not
// captured while any exclusion exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/types.h"

namespace vantlecor::capture::privacy {

struct DomainPattern {
  std::string domain;   // trimmed, lowercased, without a leading "*."
  std::string pattern;  // trimmed and lowercased as written; the reason's payload
  bool operator==(const DomainPattern&) const = default;
};

std::vector<DomainPattern> compile_domain_patterns(const std::vector<std::string>& excluded_domains);
// The first pattern whose domain is the address's host or a parent of it.
std::optional<CaptureSkipReason> match_domain_patterns(const std::vector<DomainPattern>& patterns,
                                                       std::string_view text);

class ExcludedDomainGate final : public CaptureGate {
 public:
  explicit ExcludedDomainGate(const std::vector<std::string>& excluded_domains)
      : patterns_(compile_domain_patterns(excluded_domains)) {}
  std::optional<CaptureSkipReason> check(const CaptureGateContext& context) override;

 private:
  std::vector<DomainPattern> patterns_;  // immutable
};

}  // namespace vantlecor::capture::privacy
