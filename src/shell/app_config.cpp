#include "shell/app_config.h"

#include <filesystem>
#include <vector>

#include <fmt/format.h>

namespace vantlecor::shell {

namespace {

// Glob over path segments: "**" spans any number of segments, "*" within a segment any run.
bool segment_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (segment_match(pattern.substr(1), text.substr(i))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() && segment_match(pattern.substr(1), text.substr(1));
}

bool glob_segments(const std::vector<std::string_view>& pattern, std::size_t p, const std::vector<std::string>& parts,
                   std::size_t i) {
  if (p == pattern.size()) return i == parts.size();
  if (pattern[p] == "**") {
    for (std::size_t k = i; k <= parts.size(); ++k) {
      if (glob_segments(pattern, p + 1, parts, k)) return true;
    }
    return false;
  }
  return i < parts.size() && segment_match(pattern[p], parts[i]) && glob_segments(pattern, p + 1, parts, i + 1);
}

bool matches_scope(const std::filesystem::path& canonical) {
  std::vector<std::string> parts;
  for (const auto& part : canonical.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  static const std::vector<std::vector<std::string_view>> kPatterns = {
      {"**", "VantlecorDesktop", "coaches", "*", "**"},
      {"**", "VantlecorDesktopDev", "coaches", "*", "**"},
  };
  for (const auto& p : kPatterns) {
    if (glob_segments(p, 0, parts, 0)) return true;
  }
  return false;
}

}  // namespace

bool loads_dev_server() {
#ifdef VANTLECOR_UI_DEV_SERVER
  return true;
#else
  return false;
#endif
}

platform::WindowOptions main_window_options() {
  return {.label = "main",
          .url = "/index.html",
          .title = std::string(kProductName),
          .width = 1200,
          .height = 900,
          .min_width = 800,
          .min_height = 600,
          .visible = false};
}

const std::string& content_security_policy() {
  static const std::string policy = fmt::format(
      "default-src 'self'; "
      "script-src 'self' 'wasm-unsafe-eval' {captcha}; "
      "style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: https: blob:; "
      "font-src 'self' data:; "
      "media-src 'self' http://asset.localhost asset: blob: https://{blob} {cloud} http://localhost:5000; "
      "connect-src 'self' http://asset.localhost asset: http://localhost:5000 {cloud} ws://localhost:5000 "
      "wss://{cloud_host} ws://localhost:1420 http://127.0.0.1:1420 ws://127.0.0.1:1420 {captcha}; "
      "frame-src {captcha}; "
      "object-src 'none'; "
      "base-uri 'self'; "
      "form-action 'self'",
      fmt::arg("captcha", kCaptchaOrigin), fmt::arg("blob", kBlobStorageHostPattern), fmt::arg("cloud", kCloudOrigin),
      fmt::arg("cloud_host", kCloudHost));
  return policy;
}

bool asset_path_in_scope(std::string_view path) {
  namespace fs = std::filesystem;
  fs::path p{std::string(path)};
  if (!p.is_absolute()) return false;
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  // Match both the lexical form and the form with links resolved, so a link inside the scope
  // cannot point outside it.
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec) return false;
  return matches_scope(p.lexically_normal()) && matches_scope(resolved);
}

}  // namespace vantlecor::shell
