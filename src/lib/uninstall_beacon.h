// The uninstall beacon: "uninstall-beacon.json" in the data root, naming this installation's
// device id and the cloud's built-in address for the uninstaller. Written at every start; the
// program never reads it back.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::lib {

inline constexpr std::string_view kUninstallBeaconFile = "uninstall-beacon.json";
inline constexpr std::string_view kUninstallBeaconTarget = "uninstall_beacon";

struct UninstallBeaconSources {
  std::function<base::Result<std::string>()> device_id;
  std::function<base::Result<std::filesystem::path>()> data_root;
};

// The file's exact bytes: four lines, "device_id" then "api_base", no final line break. Fails
// with "failed to serialize uninstall beacon" for a device id that is not UTF-8.
base::Result<std::string> uninstall_beacon_text(std::string_view device_id);

// Creates the data root if needed and replaces the beacon atomically, readable by the owner
// only (it carries the device id in the clear). Each failure names its step; a beacon the
// user marked read-only is left as it is and reported as a failed write.
base::Status write_uninstall_beacon(const UninstallBeaconSources& sources);

}  // namespace vantlecor::lib
