// What the address-based gates share: the host of a web address, and the web addresses that
// appear inside a window title or page text. An address's "user:password@" part is never
// taken for its host: the host is what follows it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace vantlecor::capture::privacy {

// The text after "https://" or "http://" (exact case); none for any other text.
std::optional<std::string_view> strip_web_scheme(std::string_view text);
// The authority of an address without its scheme (up to the first "/"), without any
// user-info (everything up to the authority's last "@").
std::string_view authority_without_user_info(std::string_view after_scheme);

// The host of an http(s) address, letter case kept, without user-info, port and path; none
// for another scheme or an empty host.
std::optional<std::string_view> url_host(std::string_view text);

// True when `host` is `domain` or one of its subdomains ("a.b.com" in "b.com", not "xb.com").
bool host_in_domain(std::string_view host, std::string_view domain);

// Every web address in `text` ("http(s)://", then a host, then optionally "/" and a path up
// to white space), left to right, without overlap.
std::vector<std::string_view> find_urls(std::string_view text);

}  // namespace vantlecor::capture::privacy
