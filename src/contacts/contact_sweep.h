// The people graph's periodic sweep, as the maintenance loop calls it. The contacts
// subsystem registers its sweep in the state store; the loop looks it up at every turn.
#pragma once

namespace vantlecor::contacts {

class ContactSweep {
 public:
  virtual ~ContactSweep() = default;
  // One whole sweep; returns when it is over and never fails (each step logs its own
  // failure). With no vault mounted it returns at once.
  virtual void run_contact_backfills() = 0;
};

}  // namespace vantlecor::contacts
