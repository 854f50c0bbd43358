// A scripted list of installed applications, in the order a scan would find them.
#pragma once

#include <vector>

#include "platform/installed_apps.h"

namespace vantlecor::test {

struct FakeInstalledApps final : platform::InstalledAppSource {
  std::vector<platform::InstalledApp> found;
  std::vector<platform::InstalledApp> scan() const override { return found; }
};

}  // namespace vantlecor::test
