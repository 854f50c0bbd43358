#include "vault/token_expiry.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "vault/token_subject.h"

namespace vantlecor::vault {

std::optional<std::int64_t> jwt_expiry(std::string_view token) {
  const auto bytes = jwt_payload_bytes(token);
  if (!bytes) return std::nullopt;
  const auto payload = base::parse_json(*bytes);
  if (!payload || !payload->is_object()) return std::nullopt;
  const auto it = payload->find("exp");
  if (it == payload->end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace vantlecor::vault
