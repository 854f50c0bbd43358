#include "net/cloud_request.h"

#include <fmt/format.h>

namespace vantlecor::net {

base::Result<std::shared_ptr<HttpClient>> cloud_client(std::chrono::milliseconds timeout) {
  HttpClientOptions options;
  options.total_timeout = timeout;
  options.connect_timeout = timeout;
  options.proxy = proxy_rules_from_environment();
  options.max_redirects = 0;
  return HttpClient::create(std::move(options));
}

std::string cloud_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + std::string(path);
}

namespace {

// Every byte outside the ASCII letters and digits and `kept` as "%XX".
std::string percent_encode(std::string_view text, std::string_view kept) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       kept.find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

}  // namespace

std::string path_segment(std::string_view text) { return percent_encode(text, "-_~"); }

std::string query_value(std::string_view text) { return percent_encode(text, "-._~"); }

std::string status_text(int status) {
  auto phrase = http_reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
}

}  // namespace vantlecor::net
