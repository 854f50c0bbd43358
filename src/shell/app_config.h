// The application's fixed configuration: identity, the one configured window, the pages'
// security policy, the local-file scope of asset URLs, and the outside hosts those name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/cloud_address.h"
#include "platform/shell.h"

namespace vantlecor::shell {

inline constexpr std::string_view kProductName = "Vantlecor Desktop";
inline constexpr std::string_view kIdentifier = "ai.vantlecor.desktop";
inline constexpr std::string_view kPackageName = "vantlecor-desktop";
inline constexpr std::string_view kDescription = "Vantlecor Desktop \u2014 local-first AI productivity companion";
// The link scheme is named once, in config/cloud_address.h, beside the service's identity.
using config::kDeepLinkScheme;

// Outside origins the policy and the HTTP facility's scope name. Build constants kept in one
// place; the product's own hosts live under the service domain. The captcha's origin is a
// build option (VANTLECOR_CAPTCHA_SCRIPT_URL), used by content_security_policy() and by the
// desktop shell, whose views let the captcha's frame load.
inline constexpr std::string_view kCloudOrigin = config::kDefaultApiBaseUrl;
inline constexpr std::string_view kCloudHost = config::kServiceDomain;
inline constexpr std::string_view kReleaseDownloadHost = "releases.vantlecor.app";
inline constexpr std::string_view kModelHubHost = "models.example";
inline constexpr std::string_view kCodeHost = "code.example";
inline constexpr std::string_view kCodeAssetHost = "code-assets.example";
inline constexpr std::string_view kBlobStorageHostPattern = "*.blob.core.windows.net";

// The UI development server. Only a development build (VANTLECOR_UI_DEV_SERVER defined at
// configure time) loads windows from it; a release build always serves the embedded UI.
inline constexpr std::string_view kDevServerUrl = "http://127.0.0.1:1420/";
bool loads_dev_server();

// The captcha provider's origin, the one outside origin a page's frame may load.
std::string_view captcha_origin();

// The window the shell creates at start-up: "main", centred, hidden until the page reports it
// painted.
platform::WindowOptions main_window_options();

// The one security policy of every page (before the per-page script hashes are added).
const std::string& content_security_policy();

// Asset URLs serve local files from this folder of the program's data root only.
inline constexpr std::string_view kAssetFolder = "coaches";

// Where an asset URL's absolute `path` lies relative to `data_root` when it is inside the data
// root's "coaches" folder, compared as written (a "." or ".." component or an empty root is
// refused outright); nothing otherwise. Links are refused when the file is opened
// (base::read_file_beneath), not here.
std::optional<std::filesystem::path> asset_path_in_scope(const std::filesystem::path& data_root, std::string_view path);

}  // namespace vantlecor::shell
