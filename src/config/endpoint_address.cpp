#include "config/endpoint_address.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/text.h"

namespace vantlecor::config {
namespace {

struct EndpointUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::optional<std::string> endpoint_url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

bool private_ipv4(const std::array<std::uint8_t, 4>& a) {
  return a[0] == 10 || a[0] == 127 || (a[0] == 169 && a[1] == 254) || (a[0] == 172 && (a[1] & 0xF0) == 16) ||
         (a[0] == 192 && a[1] == 168);
}

bool private_ipv6(const std::array<std::uint8_t, 16>& a) {
  bool loopback = a[15] == 1;
  for (int i = 0; i < 15; ++i) loopback = loopback && a[i] == 0;
  return loopback || (a[0] & 0xFE) == 0xFC || (a[0] == 0xFE && (a[1] & 0xC0) == 0x80);
}

bool local_name(std::string_view host) {
  return host == "localhost" || (host.size() > 10 && host.ends_with(".localhost")) ||
         (host.size() > 6 && host.ends_with(".local"));
}

}  // namespace

bool inference_endpoint_check_url(std::string_view address) {
  // Spaces and control characters could be read differently by another URL reader.
  for (const char ch : address) {
    if (static_cast<unsigned char>(ch) <= 0x20 || ch == '\\') return false;
  }
  std::unique_ptr<CURLU, EndpointUrlFree> url(curl_url());
  if (!url) return false;
  const std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  const auto scheme = endpoint_url_part(url.get(), CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return false;
  if (endpoint_url_part(url.get(), CURLUPART_USER) || endpoint_url_part(url.get(), CURLUPART_PASSWORD)) return false;
  auto host = endpoint_url_part(url.get(), CURLUPART_HOST);
  if (!host || host->empty()) return false;
  std::string name = base::ascii_lower(*host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
    if (const auto zone = name.find('%'); zone != std::string::npos) name.resize(zone);
    std::array<std::uint8_t, 16> v6{};
    return inet_pton(AF_INET6, name.c_str(), v6.data()) == 1 && private_ipv6(v6);
  }
  std::array<std::uint8_t, 4> v4{};
  if (inet_pton(AF_INET, name.c_str(), v4.data()) == 1) return private_ipv4(v4);
  // A host of digits and dots that is not a dotted quad is an address in another notation.
  if (name.find_first_not_of("0123456789.") == std::string::npos) return false;
  return local_name(name);
}

}  // namespace vantlecor::config
