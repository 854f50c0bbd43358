#include "capture/automation_slot.h"

#include <cstdint>

namespace vantlecor::capture {
namespace {

// This thread's instance and the service that made it; empty until the first success.
struct AutomationSlot {
  std::uint64_t service = 0;
  std::shared_ptr<platform::AccessibilityTree> instance;
};
thread_local AutomationSlot automation_slot;

}  // namespace

base::Result<std::shared_ptr<platform::AccessibilityTree>> create_automation_instance(
    platform::AccessibilityService& service) {
  auto instance = VTRY(service.create_instance());
  if (!instance) return base::fail("automation instance creation returned null");
  return instance;
}

base::Result<std::shared_ptr<platform::AccessibilityTree>> uia_automation_for_thread(
    platform::AccessibilityService& service) {
  VTRY(service.ready());
  if (automation_slot.instance && automation_slot.service == service.serial()) return automation_slot.instance;
  automation_slot = {};
  auto instance = VTRY(create_automation_instance(service));
  // A refused timeout leaves the provider's default one; the instance is still good.
  (void)instance->set_transaction_timeout(kAutomationTransactionTimeout);
  automation_slot = {service.serial(), instance};
  return instance;
}

}  // namespace vantlecor::capture
