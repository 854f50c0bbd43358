#include "shell/app_config.h"

#include <filesystem>
#include <vector>

#include <fmt/format.h>

#ifndef VANTLECOR_CAPTCHA_ORIGIN
#error "VANTLECOR_CAPTCHA_ORIGIN comes from the build (VANTLECOR_CAPTCHA_SCRIPT_URL in CMakeLists.txt)"
#endif

namespace vantlecor::shell {

namespace {

// The captcha provider's origin, from the build's script address.
constexpr std::string_view kCaptchaOrigin = VANTLECOR_CAPTCHA_ORIGIN;

}  // namespace

std::string_view captcha_origin() { return kCaptchaOrigin; }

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

std::optional<std::filesystem::path> asset_path_in_scope(const std::filesystem::path& data_root,
                                                         std::string_view path) {
  namespace fs = std::filesystem;
  if (data_root.empty() || !data_root.is_absolute()) return std::nullopt;
  const fs::path p{std::string(path)};
  if (!p.is_absolute()) return std::nullopt;
  for (const auto& part : p) {
    if (part == "." || part == "..") return std::nullopt;
  }
  const fs::path folder = data_root.lexically_normal() / kAssetFolder;
  const fs::path inside = p.lexically_normal().lexically_relative(folder);
  if (inside.empty() || *inside.begin() == ".." || inside == ".") return std::nullopt;
  return fs::path(kAssetFolder) / inside;
}

}  // namespace vantlecor::shell
