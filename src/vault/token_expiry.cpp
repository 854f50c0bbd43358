#include "vault/token_expiry.h"

#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace vantlecor::vault {

namespace {

// URL-safe base64 (padding optional) to bytes; canonical padding and zero trailing bits
// are required once the padding is restored.
std::optional<std::string> decode_segment(std::string_view seg) {
  std::string b64(seg);
  for (char& c : b64) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  if (b64.size() % 4 == 2) b64 += "==";
  else if (b64.size() % 4 == 3) b64 += "=";
  std::string out(b64.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != b64.data() + b64.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

}  // namespace

std::optional<std::int64_t> jwt_expiry(std::string_view token) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  auto bytes = decode_segment(parts[1]);
  if (!bytes) return std::nullopt;
  const auto payload = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (!payload.is_object()) return std::nullopt;  // also the parse-failure value (discarded)
  const auto it = payload.find("exp");
  if (it == payload.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

}  // namespace vantlecor::vault
