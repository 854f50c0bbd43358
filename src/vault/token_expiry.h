// What a session token claims as its expiry, read without verifying the token, so a stored
// session can be judged without calling the cloud.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantlecor::vault {

// The payload's integer `exp` (seconds since the Unix epoch); none for any malformed token.
std::optional<std::int64_t> jwt_expiry(std::string_view token);

}  // namespace vantlecor::vault
