// Allow-lists of URLs by pattern. A URL is parsed first and its scheme, host (with an explicit
// port, if any) and path are matched each against their own part of the pattern, so a
// wildcard can never reach across the host/path boundary or into user-info.
#pragma once

#include <span>
#include <string_view>

#include "base/result.h"

namespace vantlecor::net {

struct UrlPattern {
  std::string_view scheme;  // exact, lower-case
  std::string_view host;    // "*" matches any run of characters; ":port" when one is required
  std::string_view path;    // "*" and "**" match any run of characters, slashes included
};

// True when `url` parses and matches one of the patterns.
bool url_in_scope(std::string_view url, std::span<const UrlPattern> patterns);
// url_in_scope as a check: fails "url not allowed on the configured scope: {url}".
base::Status require_url_in_scope(std::string_view url, std::span<const UrlPattern> patterns);

// Glob where '*' matches any run of characters ("**" is the same as "*").
bool wildcard_match(std::string_view pattern, std::string_view text);

}  // namespace vantlecor::net
