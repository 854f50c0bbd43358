// Commands of the dispatch layer itself and the system commands.
#include "commands/call.h"
#include "commands/families.h"
#include "platform/hardware.h"
#include "platform/power.h"

namespace vantlecor::commands {

void register_system_commands(CommandRegistry& r) {
  // Takes no arguments, does nothing and answers null at once.
  r.add("app_dev_marker", [](Call&) -> Answer { return nullptr; });

  // Whether the machine has a discrete graphics adapter; worked out on the first call and the
  // same for the life of the process. Touches no vault.
  r.add("get_hardware_status", [](Call&) -> Answer {
    return Json{{"has_discrete_gpu", platform::has_discrete_gpu()}};
  });

  // The power watcher's latest reading; keys the caller sends are ignored. Three lock-free
  // loads, not one snapshot.
  r.add("get_power_status", [](Call& call) -> Answer {
    auto monitor = VTRY(call.state<platform::PowerState>("monitor"));
    Json out = Json::object();
    out["on_battery"] = monitor->on_battery();
    out["charging"] = monitor->charging();
    const auto percent = monitor->battery_percent();
    out["battery_percent"] = percent ? Json(*percent) : Json(nullptr);
    return out;
  });
}

}  // namespace vantlecor::commands
