// The password-field gate: no capture keeps text from a window that shows a password field.
// It asks the accessibility tree for an on-screen password element within a time and size
// budget, remembers each window's answer (by application and title) for a minute in a memo
// private to the calling thread, and fails closed: when it cannot tell, it skips the capture
// and remembers nothing. A gate object is used by one capture on one thread.
#pragma once

#include <optional>

#include "base/clock.h"
#include "capture/types.h"
#include "platform/accessibility_tree.h"

namespace vantlecor::capture::privacy {

enum class PasswordScanOutcome { Found, NotFound, Inconclusive };

class PasswordFieldGate final : public CaptureGate {
 public:
  // `tree` is the calling thread's accessibility tree; null when it has none.
  PasswordFieldGate(platform::AccessibilityTree* tree, PasswordScanBudget budget, base::Clock& clock)
      : tree_(tree), budget_(budget), clock_(clock) {}
  std::optional<CaptureSkipReason> check(const CaptureGateContext& context) override;

 private:
  PasswordScanOutcome scan(const CaptureGateContext& context);

  platform::AccessibilityTree* tree_;
  PasswordScanBudget budget_;
  base::Clock& clock_;
};

// The budgeted breadth-first walk of the content view for an on-screen password element.
PasswordScanOutcome password_walk(platform::AccessibilityTree* tree, const CaptureGateContext& context,
                                  const PasswordScanBudget& budget, base::Clock& clock);

}  // namespace vantlecor::capture::privacy
