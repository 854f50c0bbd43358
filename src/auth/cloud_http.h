// The few HTTP exchanges sign-in has with the cloud service.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "net/cloud_request.h"
#include "net/http_client.h"

namespace vantlecor::auth {

using net::cloud_client;
using net::cloud_url;
using net::status_text;

// POST with a JSON body and nothing else but its content type.
net::HttpRequest json_post(std::string url, std::string body);

struct LoginResponse {
  std::string token;
  std::optional<std::string> refresh_token;
};
// Reads a sign-in or refresh answer; the error text says what is wrong with it.
base::Result<LoginResponse> parse_login_response(std::string_view body);

}  // namespace vantlecor::auth
