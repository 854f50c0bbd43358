// The applications installed on the machine, offered to the user when choosing applications
// whose windows are never read. A source lists what it found, in the order found; the merge
// keeps one entry per executable and orders the list for display.
#pragma once

#include <string>
#include <vector>

namespace vantlecor::platform {

struct InstalledApp {
  std::string display_name;
  std::string executable;  // file name, in the letter case found
  bool operator==(const InstalledApp&) const = default;
};

class InstalledAppSource {
 public:
  virtual ~InstalledAppSource() = default;
  // Never fails: what cannot be read only drops the entries that depended on it.
  virtual std::vector<InstalledApp> scan() const = 0;
};

// One entry per executable (compared lower-cased): the first found stays unless a later one
// has a strictly longer display name (in bytes). Ordered by executable, then by display name,
// both lower-cased, the second a stable sort.
std::vector<InstalledApp> merge_installed_apps(const std::vector<InstalledApp>& found);

}  // namespace vantlecor::platform
