#include "net/url_scope.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <string>

#include "base/text.h"

namespace vantlecor::net {

namespace {

struct ParsedUrl {
  std::string scheme, host, path;
};

bool parse(std::string_view text, ParsedUrl& out) {
  // Control characters, spaces and backslashes are refused rather than let a parser guess.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  }
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return false;
  std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
  auto part = [&](CURLUPart which, std::string& into, unsigned flags) {
    char* value = nullptr;
    CURLUcode rc = curl_url_get(url.get(), which, &value, flags);
    if (rc != CURLUE_OK) return false;
    into = value;
    curl_free(value);
    return true;
  };
  if (!part(CURLUPART_SCHEME, out.scheme, 0) || !part(CURLUPART_HOST, out.host, 0)) return false;
  if (!part(CURLUPART_PATH, out.path, 0)) out.path = "/";
  std::string port;
  if (part(CURLUPART_PORT, port, CURLU_NO_DEFAULT_PORT)) out.host += ":" + port;  // only an explicit, non-default port
  out.host = base::ascii_lower(out.host);
  return true;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Iterative glob with backtracking to the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      while (p < pattern.size() && pattern[p] == '*') ++p;
      star = p;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_in_scope(std::string_view url, std::span<const UrlPattern> patterns) {
  ParsedUrl parsed;
  if (!parse(url, parsed)) return false;
  for (const UrlPattern& p : patterns) {
    if (parsed.scheme == p.scheme && wildcard_match(p.host, parsed.host) && wildcard_match(p.path, parsed.path)) {
      return true;
    }
  }
  return false;
}

base::Status require_url_in_scope(std::string_view url, std::span<const UrlPattern> patterns) {
  if (url_in_scope(url, patterns)) return {};
  return base::fail(fmt::format("url not allowed on the configured scope: {}", url));
}

}  // namespace vantlecor::net
