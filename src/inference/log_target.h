// The log target of the local model server's process, its standard-error reader and its
// health monitor.
#pragma once

#include <string_view>

namespace vantlecor::inference {

inline constexpr std::string_view kSidecarTarget = "vantlecor_desktop_lib::inference::sidecar";

}  // namespace vantlecor::inference
