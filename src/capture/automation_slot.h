// The calling thread's automation instance: made on the thread's first use, kept for the
// rest of the thread's life and handed to every read that thread makes. Thread-local: no
// other thread ever sees it, so no lock guards it.
#pragma once

#include <chrono>
#include <memory>

#include "base/result.h"
#include "platform/accessibility_tree.h"

namespace vantlecor::capture {

// How long the slot's instance waits for a provider's answer to one request.
inline constexpr std::chrono::milliseconds kAutomationTransactionTimeout{3000};

// A new automation instance of `service`, without a transaction timeout; the service's
// error when the thread cannot have one.
base::Result<std::shared_ptr<platform::AccessibilityTree>> create_automation_instance(
    platform::AccessibilityService& service);

// The calling thread's instance of `service`, made first when the thread has none (or
// holds one of another service). A failed creation leaves the slot empty, so the next
// call on the thread tries again; a refused transaction timeout is no error. A service that is
// not ready (its provider went away) is an error whether or not the thread has an instance.
base::Result<std::shared_ptr<platform::AccessibilityTree>> uia_automation_for_thread(
    platform::AccessibilityService& service);

}  // namespace vantlecor::capture
