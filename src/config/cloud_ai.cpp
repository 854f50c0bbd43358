#include "config/cloud_ai.h"

namespace vantlecor::config {

std::atomic<bool> CLOUD_AI_ENABLED{false};

}  // namespace vantlecor::config
