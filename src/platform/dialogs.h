// The desktop's file and message dialogs. Without a desktop session every call fails
// plainly, so a page never mistakes the missing dialog for the user's cancel.
#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace vantlecor::platform {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `options` as the page sent them. Open: the chosen path, paths, or null when cancelled.
  virtual base::Result<nlohmann::json> open(const nlohmann::json& options) = 0;
  // Save: the chosen path, or null when cancelled.
  virtual base::Result<nlohmann::json> save(const nlohmann::json& options) = 0;
  // Message: the label of the button pressed.
  virtual base::Result<nlohmann::json> message(const nlohmann::json& options) = 0;
};

inline constexpr std::string_view kNoDesktopDialogs = "file dialogs need a desktop session";

// The headless backend: every call fails with kNoDesktopDialogs.
std::shared_ptr<Dialogs> make_headless_dialogs();

}  // namespace vantlecor::platform
