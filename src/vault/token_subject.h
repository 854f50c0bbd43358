// The vault user id of a cloud session token: the token's subject, read without verifying
// the token, hashed into the 16-hex-digit id that names the user's vault.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantlecor::vault {

// nullopt when the token is not three dot-separated parts, its payload is not base64url
// JSON object text, or it has no usable subject ("sub", then the name-identifier claim,
// then "nameid"; a non-empty string or a number).
std::optional<std::string> jwt_subject_claim(std::string_view token);

// The token's "email" claim when it is a non-empty string.
std::optional<std::string> jwt_email_claim(std::string_view token);

// The decoded payload (middle part) of a compact token: none unless the token has exactly three
// dot-separated parts and the payload is base64url (padding optional) with canonical padding.
std::optional<std::string> jwt_payload_bytes(std::string_view token);

// The first 8 bytes of SHA-256 over the subject text, as 16 lowercase hex digits.
std::string vault_user_id_for_subject(std::string_view subject);

}  // namespace vantlecor::vault
