#include "config/model_tiers.h"

#include <array>
#include <utility>

namespace vantlecor::config {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTierFiles{{
    {"lite", "Qwen3.5-2B-UD-Q4_K_XL.gguf"},
    {"standard", "Qwen3.5-4B-UD-Q4_K_XL.gguf"},
    {"standard-fast", "Qwen3.5-4B-Q4_0.gguf"},
    {"quality", "Qwen3.5-9B-UD-Q4_K_XL.gguf"},
}};

}  // namespace

base::Result<std::optional<std::string_view>> inference_tier_file_name(std::string_view tier) {
  if (tier == "none") return std::optional<std::string_view>{};
  for (const auto& [key, file] : kTierFiles) {
    if (key == tier) return std::optional<std::string_view>(file);
  }
  return base::fail("unknown inference tier: " + std::string(tier));
}

}  // namespace vantlecor::config
