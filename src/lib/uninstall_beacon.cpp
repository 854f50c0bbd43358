#include "lib/uninstall_beacon.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "config/cloud_address.h"

namespace vantlecor::lib {

namespace {

constexpr auto kBeaconPerms = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

base::Status beacon_create_root(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  if (ec)
    return base::fail(base::Error::wrap(fmt::format("failed to create app data dir at {}", root.string()),
                                        base::Error(ec.message())));
  return {};
}

// A beacon without the owner's write bit was made read-only on purpose; the atomic
// replacement would otherwise swap it out regardless.
base::Status beacon_check_writable(const std::filesystem::path& file) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) return {};
  if ((status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
    return base::fail("the file is read-only");
  }
  return {};
}

}  // namespace

base::Result<std::string> uninstall_beacon_text(std::string_view device_id) {
  nlohmann::ordered_json beacon;
  beacon["device_id"] = device_id;
  beacon["api_base"] = config::kDefaultApiBaseUrl;
  try {
    return beacon.dump(2);
  } catch (const nlohmann::json::exception& e) {  // text that is not UTF-8
    return base::fail(base::Error::wrap("failed to serialize uninstall beacon", base::Error(e.what())));
  }
}

base::Status write_uninstall_beacon(const UninstallBeaconSources& sources) {
  auto device_id = sources.device_id();
  if (!device_id) return base::fail(base::Error::wrap("device id unavailable for uninstall beacon", device_id.error()));
  auto root = VTRY(sources.data_root());
  VTRY(beacon_create_root(root));
  auto text = VTRY(uninstall_beacon_text(*device_id));
  const std::filesystem::path file = root / kUninstallBeaconFile;
  auto written = beacon_check_writable(file);
  if (written) written = base::write_file_atomic(file, text, kBeaconPerms);
  if (!written) {
    return base::fail(
        base::Error::wrap(fmt::format("failed to write uninstall beacon at {}", file.string()), written.error()));
  }
  return {};
}

}  // namespace vantlecor::lib
