#include "auth/cloud_http.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vantlecor::auth {

net::HttpRequest json_post(std::string url, std::string body) {
  return net::json_post(std::move(url), std::move(body));
}

base::Result<LoginResponse> parse_login_response(std::string_view body) {
  try {
    const auto j = nlohmann::json::parse(body);
    if (!j.is_object()) return base::fail("expected an object");
    auto token = j.find("token");
    if (token == j.end()) return base::fail("missing field `token`");
    if (!token->is_string()) return base::fail("field `token` is not a string");
    LoginResponse out{token->get<std::string>(), std::nullopt};
    auto refresh = j.find("refreshToken");
    if (refresh != j.end() && !refresh->is_null()) {
      if (!refresh->is_string()) return base::fail("field `refreshToken` is not a string");
      out.refresh_token = refresh->get<std::string>();
    }
    return out;
  } catch (const nlohmann::json::exception& e) {
    // The parser's own text quotes the bytes it last read, which may be part of a token:
    // keep only its error id so this never carries a secret into a log line.
    return base::fail(fmt::format("response is not valid JSON (error {})", e.id));
  }
}

}  // namespace vantlecor::auth
