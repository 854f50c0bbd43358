// The development console's shell requests on the headless shell: {"shell":"state"} (windows,
// tray and notifications), {"shell":"close","label":…}, {"shell":"show","label":…},
// {"shell":"tray-click","button":…}
// ("left", "right" or "middle") and {"shell":"tray-menu","id":…}. Clicks, menu choices and
// close requests run on the shell's loop, as a desktop's would; the answer waits for them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/shell.h"

namespace vantlecor::shell {
class HeadlessShell;
}

namespace vantlecor::lib {

// The digest the state gives for an image: SHA-256 hex of its pixels.
std::string image_digest(const platform::Image& image);

base::Result<nlohmann::json> answer_shell_request(shell::HeadlessShell& shell, const nlohmann::json& request);

}  // namespace vantlecor::lib
