// Where the heads-up windows were last placed, kept in memory for the placement code and
// refilled from the settings at every activation.
#pragma once

#include <mutex>

#include "config/config.h"

namespace vantlecor::vault::lifecycle {

struct HudPositionCache {
  std::mutex mutex;
  config::HudPositions positions;
};

}  // namespace vantlecor::vault::lifecycle
