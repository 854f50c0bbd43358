// The pieces every exchange with the cloud service shares: a client for one exchange, the
// address of an endpoint under the service's base address, and a status as a text.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"

namespace vantlecor::net {

// A client for one exchange, limited to `timeout` from connection to last byte, with proxies
// from the environment. It follows no redirect: a 3xx comes back as the answer, so a session
// or a password goes to the configured address only.
base::Result<std::shared_ptr<HttpClient>> cloud_client(std::chrono::milliseconds timeout);

// The base address without its trailing slashes, followed by `path`.
std::string cloud_url(std::string_view base_url, std::string_view path);

// `text` as one path segment: every byte outside A-Z a-z 0-9 - _ ~ percent-encoded (the dot
// too, so ".." stays a name).
std::string path_segment(std::string_view text);

// `text` as one query value: every byte outside A-Z a-z 0-9 - . _ ~ percent-encoded with
// upper-case hex digits (a blank is "%20", ":" is "%3A", "+" is "%2B").
std::string query_value(std::string_view text);

// A status as its number, a space and its standard reason phrase ("503 Service Unavailable"),
// "<unknown status code>" for a code without one.
std::string status_text(int status);

}  // namespace vantlecor::net
