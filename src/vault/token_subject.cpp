#include "vault/token_subject.h"

#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "base/base64.h"
#include "base/hash.h"
#include "base/json.h"

namespace vantlecor::vault {
namespace {

constexpr std::string_view kNameIdentifierClaim =
    "http://schemas.xmlsoap.org/ws/2005/05/identity/claims/nameidentifier";

// base64url without padding, turned into standard base64 and decoded with canonical padding.
std::optional<std::string> decode_payload(std::string_view part) {
  std::string b64(part);
  for (char& c : b64) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  if (b64.size() % 4 == 2) b64 += "==";
  if (b64.size() % 4 == 3) b64 += "=";
  auto bytes = base::base64_decode(b64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<std::string> usable_claim(const nlohmann::json& payload, std::string_view key) {
  auto it = payload.find(std::string(key));
  if (it == payload.end()) return std::nullopt;
  if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (!s.empty()) return s;
    return std::nullopt;
  }
  if (it->is_number()) return base::compact(*it);
  return std::nullopt;
}

}  // namespace

std::string vault_user_id_for_subject(std::string_view subject) {
  const base::Sha256Digest digest = base::sha256(subject);
  return base::hex_encode(std::span<const std::uint8_t>(digest.data(), 8));
}

std::optional<std::string> jwt_payload_bytes(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  return decode_payload(token.substr(first + 1, second - first - 1));
}

std::optional<std::string> jwt_subject_claim(std::string_view token) {
  const auto bytes = jwt_payload_bytes(token);
  if (!bytes) return std::nullopt;
  const auto payload = base::parse_json(*bytes);
  if (!payload || !payload->is_object()) return std::nullopt;

  for (std::string_view key : {std::string_view("sub"), kNameIdentifierClaim, std::string_view("nameid")}) {
    if (auto subject = usable_claim(*payload, key)) return vault_user_id_for_subject(*subject);
  }
  return std::nullopt;
}

std::optional<std::string> jwt_email_claim(std::string_view token) {
  const auto bytes = jwt_payload_bytes(token);
  if (!bytes) return std::nullopt;
  const auto payload = base::parse_json(*bytes);
  if (!payload || !payload->is_object()) return std::nullopt;
  auto it = payload->find("email");
  if (it == payload->end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace vantlecor::vault
