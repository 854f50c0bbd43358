// The language-model tiers the set-up offers and the model file each one runs. Only the file
// names live here; where each file is downloaded from belongs to the model downloads.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"

namespace vantlecor::config {

// The model file of a tier ("lite", "standard", "standard-fast", "quality"; letter case counts),
// none for "none", or the error "unknown inference tier: {tier}".
base::Result<std::optional<std::string_view>> inference_tier_file_name(std::string_view tier);

}  // namespace vantlecor::config
