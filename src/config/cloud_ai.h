// Whether cloud AI is on for the mounted vault: a mirror of its setting for the hot paths of
// every cloud call, written at mount, on each settings change and at unmount (off). Any
// thread; a plain atomic.
#pragma once

#include <atomic>

namespace vantlecor::config {

extern std::atomic<bool> CLOUD_AI_ENABLED;

}  // namespace vantlecor::config
