#include "lib/second_launch.h"

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/log.h"
#include "config/cloud_address.h"
#include "lib/deep_link.h"
#include "lib/log_target.h"

namespace vantlecor::lib {

namespace {
constexpr std::string_view kLinkPrefix = config::kDeepLinkPrefix;
}  // namespace

void surface_main_window(platform::Shell& shell) {
  if (!shell.window("main")) {
    log::warn(kTarget, "second launch: no 'main' window to surface");
    return;
  }
  shell.surface("main");
}

void handle_second_launch(platform::Shell& shell, const std::vector<std::string>& args, const std::string& /*cwd*/,
                          const DeepLinkRoute& route) {
  nlohmann::json masked = nlohmann::json::array();
  for (const std::string& a : args) masked.push_back(mask_link_secrets(a));
  log::info(kTarget, "second launch detected", {log::display("args", base::compact(masked))});
  for (const std::string& a : args) {
    if (!a.starts_with(kLinkPrefix)) continue;
    log::info(kTarget, "processing deep link from second instance", {log::text("url", mask_link_secrets(a))});
    if (route) route(a);
  }
  surface_main_window(shell);
}

}  // namespace vantlecor::lib
