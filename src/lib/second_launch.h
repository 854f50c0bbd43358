// What the running instance does when the program is launched again: logs the launch, routes
// every link of the program's scheme among its arguments, and brings the main window forward.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace vantlecor::lib {

// Routes one "vantlecor://" link (given by the deep-link handling).
using DeepLinkRoute = std::function<void(std::string_view link)>;

void handle_second_launch(platform::Shell& shell, const std::vector<std::string>& args, const std::string& cwd,
                          const DeepLinkRoute& route);

// Shows, un-minimises and focuses the window "main"; warns when there is none.
void surface_main_window(platform::Shell& shell);

}  // namespace vantlecor::lib
