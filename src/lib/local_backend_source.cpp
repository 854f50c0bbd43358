#include "lib/local_backend_source.h"

#include "inference/lazy.h"

namespace vantlecor::lib {
namespace {

// A source over the registered slot, which it does not keep alive; empty when no slot is
// registered.
template <class Acquire>
BackendSource slot_backend_source(const base::StateStore& state, Acquire acquire) {
  const auto slot = state.get<inference::LazyBackend>();
  if (!slot) return {};
  return [weak = std::weak_ptr<inference::LazyBackend>(slot),
          acquire]() -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
    const auto held = weak.lock();
    if (!held) return base::fail(std::string("inference backend not available"));
    return acquire(*held);
  };
}

}  // namespace

BackendSource classifier_backend_source(const base::StateStore& state) {
  return [&state]() -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
    const auto slot = state.get<inference::LazyBackend>();
    if (!slot || !slot->local_inference_enabled()) return std::shared_ptr<inference::InferenceBackend>{};
    VTRY(slot->get_or_start());
    return slot->read().backend();
  };
}

BackendSource device_choice_backend_source(const base::StateStore& state) {
  return slot_backend_source(state, [](inference::LazyBackend& slot) { return slot.apply_device_choice(); });
}

BackendSource held_backend_source(const base::StateStore& state) {
  return slot_backend_source(
      state, [](inference::LazyBackend& slot) -> base::Result<std::shared_ptr<inference::InferenceBackend>> {
        VTRY(slot.get_or_start());
        auto guard = std::make_shared<inference::LazyBackend::ReadGuard>(slot.read());
        if (!guard->backend()) return std::shared_ptr<inference::InferenceBackend>{};
        return std::shared_ptr<inference::InferenceBackend>(guard, guard->backend().get());
      });
}

}  // namespace vantlecor::lib
