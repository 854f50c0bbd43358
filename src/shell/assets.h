// The web UI's files built into the program: each stored brotli-compressed under its key
// ("/index.html", "/assets/..."), with the script hashes the pages' security policy lists.
// Requests map to files with the router fallbacks: a path no file has is answered with the page.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vantlecor::shell {

struct EmbeddedAsset {
  std::string_view key;  // "/" + path below the UI build folder
  std::span<const unsigned char> brotli;
  std::size_t plain_size = 0;
};

struct PageScriptHashes {
  std::string_view key;                      // the page's key
  std::span<const std::string_view> hashes;  // one per non-empty inline script element
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> global_script_hashes;  // one per script file; every page
  std::span<const PageScriptHashes> pages;
};

// The table generated at build time from the UI build folder.
const AssetTable& embedded_assets();

struct AssetResponse {
  int status = 200;  // 200, or 404 when not even the page exists, 500 on a bad stream
  std::string body;
  std::string content_type;
  std::string security_policy;  // for pages only: the Content-Security-Policy header value
};

// Answers a request path of the program's own origin (the path without query).
AssetResponse serve_embedded(const AssetTable& table, std::string_view request_path, std::string_view base_policy);

// The page's policy: the configured one with the script hashes added to "script-src".
std::string page_security_policy(const AssetTable& table, std::string_view page_key, std::string_view base_policy);

// Percent-decodes a URL path; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode_path(std::string_view path);

// A media type from the file name's extension (and the first bytes where the extension says nothing).
std::string media_type_for(std::string_view key, std::string_view bytes);

}  // namespace vantlecor::shell
