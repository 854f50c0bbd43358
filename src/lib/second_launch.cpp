#include "lib/second_launch.h"

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace vantlecor::lib {

namespace {
constexpr std::string_view kTarget = "vantlecor_desktop_lib";
constexpr std::string_view kLinkPrefix = "vantlecor://";
}  // namespace

std::string mask_link_secrets(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool at_param = i == 0 || text[i - 1] == '?' || text[i - 1] == '&';
    std::string_view rest = text.substr(i);
    std::string_view name;
    if (at_param && rest.starts_with("token=")) name = "token=";
    if (at_param && rest.starts_with("refreshToken=")) name = "refreshToken=";
    if (!name.empty()) {
      out += name;
      out += "***";
      i += name.size();
      while (i < text.size() && text[i] != '&' && text[i] != '#' && text[i] != ' ' && text[i] != '"') ++i;
      continue;
    }
    out += text[i++];
  }
  return out;
}

void surface_main_window(platform::Shell& shell) {
  if (!shell.window("main")) {
    log::warn(kTarget, "second launch: no 'main' window to surface");
    return;
  }
  (void)shell.show("main");
  (void)shell.unminimize("main");
  (void)shell.focus("main");
}

void handle_second_launch(platform::Shell& shell, const std::vector<std::string>& args, const std::string& /*cwd*/,
                          const DeepLinkRoute& route) {
  nlohmann::json masked = nlohmann::json::array();
  for (const std::string& a : args) masked.push_back(mask_link_secrets(a));
  log::info(kTarget, "second launch detected",
            {log::display("args", masked.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))});
  for (const std::string& a : args) {
    if (!a.starts_with(kLinkPrefix)) continue;
    log::info(kTarget, "processing deep link from second instance", {log::text("url", mask_link_secrets(a))});
    if (route) route(a);
  }
  surface_main_window(shell);
}

}  // namespace vantlecor::lib
