#include "platform/installed_apps.h"

#include <algorithm>
#include <unordered_map>

#include "base/text.h"

namespace vantlecor::platform {

std::vector<InstalledApp> merge_installed_apps(const std::vector<InstalledApp>& found) {
  struct Kept {
    std::string key;
    InstalledApp app;
  };
  std::vector<Kept> kept;
  std::unordered_map<std::string, std::size_t> by_key;
  for (const InstalledApp& app : found) {
    std::string key = base::to_lower(app.executable);
    auto [it, fresh] = by_key.try_emplace(key, kept.size());
    if (fresh) {
      kept.push_back({std::move(key), app});
    } else if (app.display_name.size() > kept[it->second].app.display_name.size()) {
      kept[it->second].app = app;
    }
  }
  std::ranges::sort(kept, {}, &Kept::key);
  std::vector<std::pair<std::string, InstalledApp>> named;
  named.reserve(kept.size());
  for (Kept& k : kept) named.emplace_back(base::to_lower(k.app.display_name), std::move(k.app));
  std::ranges::stable_sort(named, {}, &std::pair<std::string, InstalledApp>::first);
  std::vector<InstalledApp> out;
  out.reserve(named.size());
  for (auto& [name, app] : named) out.push_back(std::move(app));
  return out;
}

}  // namespace vantlecor::platform
