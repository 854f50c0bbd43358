// The few HTTP exchanges sign-in has with the cloud service.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/http_client.h"

namespace vantlecor::auth {

// A client for one exchange, limited to `timeout` from connection to last byte. It follows no
// redirect: a 3xx comes back as the answer.
base::Result<std::shared_ptr<net::HttpClient>> cloud_client(std::chrono::milliseconds timeout);

// The base address without its trailing slashes, followed by `path`.
std::string cloud_url(std::string_view base_url, std::string_view path);

// A status as its number, a space and its standard reason phrase ("503 Service Unavailable").
std::string status_text(int status);

// POST with a JSON body and nothing else but its content type.
net::HttpRequest json_post(std::string url, std::string body);

struct LoginResponse {
  std::string token;
  std::optional<std::string> refresh_token;
};
// Reads a sign-in or refresh answer; the error text says what is wrong with it.
base::Result<LoginResponse> parse_login_response(std::string_view body);

}  // namespace vantlecor::auth
