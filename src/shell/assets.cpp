#include "shell/assets.h"

#include <brotli/decode.h>

#include <vector>

#include "base/hash.h"
#include "base/log.h"
#include "base/text.h"

namespace vantlecor::shell {

namespace {

constexpr std::string_view kAssetsTarget = "vantlecor_desktop_lib::assets";

const EmbeddedAsset* find_asset(const AssetTable& table, std::string_view key) {
  for (const EmbeddedAsset& a : table.assets) {
    if (a.key == key) return &a;
  }
  return nullptr;
}

bool decompress(const EmbeddedAsset& asset, std::string& out) {
  out.resize(asset.plain_size);
  std::size_t size = asset.plain_size;
  auto result =
      BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &size, reinterpret_cast<uint8_t*>(out.data()));
  return result == BROTLI_DECODER_RESULT_SUCCESS && size == asset.plain_size;
}

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// One entry of an Accept-Encoding list: its coding (lower case) and whether its weight is zero.
struct AcceptedCoding {
  std::string coding;
  bool refused = false;
};

AcceptedCoding read_accepted_coding(std::string_view item) {
  AcceptedCoding out;
  std::size_t semi = item.find(';');
  out.coding = base::ascii_lower(base::trim_unicode(item.substr(0, semi)));
  while (semi != std::string_view::npos) {
    std::size_t next = item.find(';', semi + 1);
    std::string param = base::ascii_lower(base::trim_unicode(item.substr(semi + 1, next - semi - 1)));
    if (param.starts_with("q=")) {
      std::string_view weight = std::string_view(param).substr(2);
      out.refused = !weight.empty() && weight.find_first_not_of("0.") == std::string_view::npos;
    }
    semi = next;
  }
  return out;
}

}  // namespace

AssetEncoding choose_asset_encoding(std::string_view accept_encoding) {
  // Each coding: listed and accepted (1), listed and refused (-1), or not listed (0).
  int brotli = 0, gzip = 0, any = 0;
  std::size_t pos = 0;
  while (pos <= accept_encoding.size()) {
    std::size_t comma = accept_encoding.find(',', pos);
    if (comma == std::string_view::npos) comma = accept_encoding.size();
    AcceptedCoding c = read_accepted_coding(accept_encoding.substr(pos, comma - pos));
    int verdict = c.refused ? -1 : 1;
    if (c.coding == "br") brotli = verdict;
    else if (c.coding == "gzip" || c.coding == "x-gzip") gzip = verdict;
    else if (c.coding == "*") any = verdict;
    pos = comma + 1;
  }
  if (brotli > 0 || (brotli == 0 && any > 0)) return AssetEncoding::Brotli;
  if (gzip > 0 || (gzip == 0 && any > 0)) return AssetEncoding::Gzip;
  return AssetEncoding::Identity;
}

std::string_view content_encoding_name(AssetEncoding encoding) {
  switch (encoding) {
    case AssetEncoding::Brotli: return "br";
    case AssetEncoding::Gzip: return "gzip";
    case AssetEncoding::Identity: break;
  }
  return {};
}

std::string percent_decode_path(std::string_view path) {
  std::string raw;
  raw.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = base::hex_digit_value(path[i + 1]), lo = base::hex_digit_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    raw += path[i];
  }
  return base::utf8_lossy(raw);
}

std::string media_type_for(std::string_view key, std::string_view bytes) {
  struct Ext {
    std::string_view ext, type;
  };
  static constexpr Ext kTypes[] = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".css", "text/css"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},     {".webp", "image/webp"},    {".ico", "image/x-icon"},    {".json", "application/json"},
      {".woff", "font/woff"},    {".woff2", "font/woff2"},   {".ttf", "font/ttf"},        {".wasm", "application/wasm"},
      {".mp4", "video/mp4"},     {".webm", "video/webm"},    {".txt", "text/plain"},      {".map", "application/json"},
      {".mp3", "audio/mpeg"},    {".wav", "audio/wav"},
  };
  const std::string lower = base::ascii_lower(key);
  for (const Ext& e : kTypes) {
    if (ends_with(lower, e.ext)) return std::string(e.type);
  }
  if (bytes.starts_with("\x89PNG")) return "image/png";
  if (bytes.starts_with("<!doctype html") || bytes.starts_with("<!DOCTYPE html")) return "text/html";
  return "application/octet-stream";
}

std::string page_security_policy(const AssetTable& table, std::string_view page_key, std::string_view base_policy) {
  std::vector<std::string_view> hashes(table.global_script_hashes.begin(), table.global_script_hashes.end());
  for (const PageScriptHashes& p : table.pages) {
    if (p.key == page_key) hashes.insert(hashes.end(), p.hashes.begin(), p.hashes.end());
  }
  if (hashes.empty()) return std::string(base_policy);

  std::string out;
  bool found_script_src = false;
  std::size_t pos = 0;
  while (pos <= base_policy.size()) {
    std::size_t end = base_policy.find("; ", pos);
    if (end == std::string_view::npos) end = base_policy.size();
    std::string directive(base_policy.substr(pos, end - pos));
    if (directive.starts_with("script-src ") || directive == "script-src") {
      found_script_src = true;
      if ((directive + " ").find(" 'self' ") == std::string::npos) directive += " 'self'";
      for (std::string_view h : hashes) (directive += ' ') += h;
    }
    if (!out.empty()) out += "; ";
    out += directive;
    pos = end + 2;
  }
  if (!found_script_src) {
    out += out.empty() ? "script-src 'self'" : "; script-src 'self'";
    for (std::string_view h : hashes) (out += ' ') += h;
  }
  return out;
}

AssetResponse serve_embedded(const AssetTable& table, std::string_view request_path, std::string_view base_policy,
                             std::string_view accept_encoding) {
  std::string path(request_path);
  if (path.ends_with('/')) path.pop_back();
  path = percent_decode_path(path);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  std::size_t first = path.find_first_not_of('/');
  std::string key = "/" + (first == std::string::npos ? std::string("index.html") : path.substr(first));

  const EmbeddedAsset* asset = find_asset(table, key);
  if (asset == nullptr) asset = find_asset(table, key + ".html");
  if (asset == nullptr) asset = find_asset(table, key + "/index.html");
  if (asset == nullptr) asset = find_asset(table, "/index.html");
  AssetResponse response;
  if (asset == nullptr) {
    log::error(kAssetsTarget, "asset not found", {log::text("key", key)});
    response.status = 404;
    return response;
  }
  response.encoding = choose_asset_encoding(accept_encoding);
  if (response.encoding == AssetEncoding::Gzip && asset->gzip.empty()) response.encoding = AssetEncoding::Identity;
  response.content_type = media_type_for(asset->key, {});
  // The plain bytes are needed to send them as they are, and to tell a file's type by its
  // first bytes when its name says nothing.
  if (response.encoding == AssetEncoding::Identity || response.content_type == "application/octet-stream") {
    if (!decompress(*asset, response.body)) {
      log::error(kAssetsTarget, "embedded asset does not decompress", {log::text("key", std::string(asset->key))});
      response.status = 500;
      response.body.clear();
      return response;
    }
    response.content_type = media_type_for(asset->key, response.body);
  }
  if (response.encoding != AssetEncoding::Identity) {
    response.encoded = response.encoding == AssetEncoding::Brotli ? asset->brotli : asset->gzip;
    response.body.clear();
  }
  if (asset->key.ends_with(".html")) {
    response.content_type += ";charset=utf-8";
    response.security_policy = page_security_policy(table, asset->key, base_policy);
  }
  return response;
}

}  // namespace vantlecor::shell
