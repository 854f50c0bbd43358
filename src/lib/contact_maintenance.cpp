#include "lib/contact_maintenance.h"

#include "base/state_store.h"
#include "contacts/contact_sweep.h"

namespace vantlecor::lib {

void contact_maintenance_loop(const base::StateStore& app, base::Clock& clock, std::stop_token stop) {
  do {
    if (auto sweep = app.get<contacts::ContactSweep>()) sweep->run_contact_backfills();
  } while (clock.sleep_for(kContactSweepInterval, stop));
}

}  // namespace vantlecor::lib
