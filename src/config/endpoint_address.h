// Which addresses a user-supplied inference endpoint may have: only this machine or the
// private network, so prompts and answers never leave for a public host.
#pragma once

#include <string_view>

namespace vantlecor::config {

// True for an absolute http or https address without user-info whose host is a loopback,
// private or link-local IP address, "localhost", a name ending in ".localhost" or ".local". No
// name is resolved and the port is not looked at; anything that does not parse is refused.
bool inference_endpoint_check_url(std::string_view address);

}  // namespace vantlecor::config
