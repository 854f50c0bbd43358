// Which of the shell's facility commands ("plugin:<facility>|<command>") each window may call,
// and the URL scopes those commands run under. The program's own commands carry no permission:
// every window may call every one of them.
#pragma once

#include <span>
#include <string_view>

#include "base/result.h"
#include "net/url_scope.h"

namespace vantlecor::shell {

// The windows the capability set names; any other label gets no facility command.
std::span<const std::string_view> capability_windows();

// Every facility command key granted to those windows.
std::span<const std::string_view> granted_facility_commands();

// The permission check of one call, before it runs. Own commands (no "plugin:" prefix) pass;
// a facility command passes only when granted to the window and called from the program's own
// origin, else "Command {name} not allowed by ACL".
base::Status check_command_permission(std::string_view name, std::string_view window, bool local_origin);

// The URL scope of the HTTP facility's commands.
std::span<const net::UrlPattern> http_url_scope();

// The opener's scope: mailto:, tel:, http:// and https:// addresses.
bool opener_url_allowed(std::string_view url);

}  // namespace vantlecor::shell
