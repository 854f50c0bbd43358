// Unsigned session tokens for tests: three dot-separated parts whose payload carries the
// given claims, the way the cloud service's tokens look to the program.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vantlecor::test {

// A token whose payload is exactly `payload` (any JSON, or raw text when given as a string
// through `raw_payload`).
std::string make_test_jwt(const nlohmann::json& payload);
std::string make_test_jwt_raw(const std::string& raw_payload);

// A token for `subject` that expires at `exp` (Unix seconds).
inline std::string test_jwt(const std::string& subject, std::int64_t exp) {
  return make_test_jwt({{"sub", subject}, {"exp", exp}});
}

}  // namespace vantlecor::test
