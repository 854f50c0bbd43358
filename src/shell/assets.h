// The web UI's files built into the program: each stored under its key ("/index.html",
// "/assets/...") compressed once at build time with brotli and with gzip, with the script hashes
// the pages' security policy lists. Requests map to files with the router fallbacks: a path no
// file has is answered with the page. A file goes out in the stored form the browser accepts, so
// no request compresses anything; only a browser that accepts neither gets it decompressed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace vantlecor::shell {

struct EmbeddedAsset {
  std::string_view key;  // "/" + path below the UI build folder
  std::span<const unsigned char> brotli;
  std::span<const unsigned char> gzip;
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

// The stored forms a file can be sent in.
enum class AssetEncoding { Identity, Brotli, Gzip };

// The form to send for an Accept-Encoding header value: brotli when accepted, else gzip, else
// the plain bytes. A coding listed with "q=0" is refused, as is everything ("*;q=0") but what
// is listed with a weight.
AssetEncoding choose_asset_encoding(std::string_view accept_encoding);

// "br", "gzip", or empty for the plain bytes: the Content-Encoding header value.
std::string_view content_encoding_name(AssetEncoding encoding);

struct AssetResponse {
  int status = 200;  // 200, or 404 when not even the page exists, 500 on a bad stream
  AssetEncoding encoding = AssetEncoding::Identity;
  std::string body;                       // the plain bytes, when sent as they are
  std::span<const unsigned char> encoded;  // the stored compressed bytes, otherwise (static storage)
  std::string content_type;
  std::string security_policy;  // for pages only: the Content-Security-Policy header value
};

// Answers a request path of the program's own origin (the path without query), in the stored
// form `accept_encoding` (the request's header value) admits.
AssetResponse serve_embedded(const AssetTable& table, std::string_view request_path, std::string_view base_policy,
                             std::string_view accept_encoding = {});

// The page's policy: the configured one with the script hashes added to "script-src".
std::string page_security_policy(const AssetTable& table, std::string_view page_key, std::string_view base_policy);

// Percent-decodes a URL path; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode_path(std::string_view path);

// A media type from the file name's extension (and the first bytes where the extension says nothing).
std::string media_type_for(std::string_view key, std::string_view bytes);

}  // namespace vantlecor::shell
