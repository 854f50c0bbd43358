// Commands of the dispatch layer itself and the system commands.
#include <chrono>

#include "base/clock.h"
#include "base/text.h"
#include "base/time.h"
#include "commands/call.h"
#include "commands/families.h"
#include "commands/guarded.h"
#include "config/config.h"
#include "platform/hardware.h"
#include "platform/installed_apps.h"
#include "platform/linux/desktop_entries.h"
#include "platform/power.h"
#include "storage/stats.h"
#include "vault/registry.h"

namespace vantlecor::commands {

namespace {

constexpr auto kRecentlySeenWindow = std::chrono::seconds(2'592'000);  // 30 days

Json apps_json(const std::vector<platform::InstalledApp>& apps) {
  Json out = Json::array();
  for (const auto& app : apps) out.push_back(Json{{"display_name", app.display_name}, {"executable", app.executable}});
  return out;
}

// The programs installed here: a registered source (tests), else the desktop entries of this
// session's data directories, read afresh at each call.
Answer list_installed_apps(Call& call) {
  return answer_guarded([&]() -> Answer {
    if (auto source = call.app().get<platform::InstalledAppSource>())
      return apps_json(platform::merge_installed_apps(source->scan()));
    return apps_json(
        platform::merge_installed_apps(platform::linux_backend::DesktopEntrySource::from_environment().scan()));
  });
}

// The applications in the foreground during the last 30 days, most foreground time first.
Answer list_recently_seen_apps(Call& call) {
  auto registry = VTRY(call.state<vault::VaultRegistry>("vault"));
  auto storage = vault::vault_storage(*registry);
  if (!storage) return Json::array();
  const base::SystemTime now = base::real_clock().now();
  const std::string to = base::format_rfc3339(now, base::Fraction::Auto, base::Zone::Colon);
  const std::string from = base::format_rfc3339(now - kRecentlySeenWindow, base::Fraction::Auto, base::Zone::Colon);
  return answer_guarded([&]() -> Answer {
    std::vector<platform::InstalledApp> apps;
    for (const auto& row : VTRY(storage::focus_time_by_app(*storage, from, to))) {
      const std::string name(base::trim_unicode(row.app_name));
      if (!name.empty()) apps.push_back({name, name});
    }
    return apps_json(apps);
  });
}

}  // namespace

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

  r.add("list_installed_apps", list_installed_apps);
  r.add("list_recently_seen_apps", list_recently_seen_apps);

  // The password managers and authenticators never read, lower-cased, in list order.
  r.add("list_forced_excluded_apps", [](Call&) -> Answer {
    Json out = Json::array();
    for (const std::string& name : config::forced_excluded_apps()) out.push_back(base::to_lower(name));
    return out;
  });
}

}  // namespace vantlecor::commands
