#include "capture/uia/walk_context.h"

#include <cstdint>
#include <optional>

#include "capture/automation_slot.h"

namespace vantlecor::capture::uia {
namespace {

struct WalkContextSlot {
  std::uint64_t service = 0;
  std::optional<UiaWalkContext> context;
};
thread_local WalkContextSlot walk_context_slot;

base::Result<UiaWalkContext> wc_build(platform::AccessibilityService& service) {
  UiaWalkContext context;
  context.automation = VTRY(create_automation_instance(service));
  context.cache_request = VTRY(build_walk_cache_request(*context.automation));
  context.walker = VTRY(context.automation->content_view_walker());
  return context;
}

}  // namespace

base::Result<platform::CacheRequest> build_walk_cache_request(platform::AccessibilityTree& automation) {
  auto request = VTRY(automation.cache_request({platform::Property::Name, platform::Property::Value,
                                                platform::Property::BoundingRectangle, platform::Property::ControlType,
                                                platform::Property::IsPassword, platform::Property::HasKeyboardFocus}));
  request.text_pattern = true;
  return request;
}

base::Result<UiaWalkContext*> thread_walk_context(platform::AccessibilityService& service) {
  if (walk_context_slot.context && walk_context_slot.service == service.serial()) {
    return &*walk_context_slot.context;
  }
  walk_context_slot = {};
  auto built = VTRY(wc_build(service));
  walk_context_slot.context.emplace(std::move(built));
  walk_context_slot.service = service.serial();
  return &*walk_context_slot.context;
}

}  // namespace vantlecor::capture::uia
