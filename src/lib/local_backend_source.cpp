#include "lib/local_backend_source.h"

#include "inference/lazy.h"

namespace vantlecor::lib {

BackendSource classifier_backend_source(const base::StateStore& state) {
  return [&state]() -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
    const auto slot = state.get<inference::LazyBackend>();
    if (!slot || !slot->local_inference_enabled()) return std::shared_ptr<inference::InferenceBackend>{};
    VTRY(slot->get_or_start());
    return slot->read().backend();
  };
}

BackendSource device_choice_backend_source(const base::StateStore& state) {
  const auto slot = state.get<inference::LazyBackend>();
  if (!slot) return {};
  return [weak = std::weak_ptr<inference::LazyBackend>(
              slot)]() -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
    const auto held = weak.lock();
    if (!held) return base::fail(std::string("inference backend not available"));
    return held->apply_device_choice();
  };
}

BackendSource held_backend_source(const base::StateStore& state) {
  const auto slot = state.get<inference::LazyBackend>();
  if (!slot) return {};
  return [weak = std::weak_ptr<inference::LazyBackend>(
              slot)]() -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
    const auto held = weak.lock();
    if (!held) return base::fail(std::string("inference backend not available"));
    VTRY(held->get_or_start());
    auto guard = std::make_shared<inference::LazyBackend::ReadGuard>(held->read());
    if (!guard->backend()) return std::shared_ptr<inference::InferenceBackend>{};
    return std::shared_ptr<inference::InferenceBackend>(guard, guard->backend().get());
  };
}

}  // namespace vantlecor::lib
