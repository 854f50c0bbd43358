// The coarse kind of application a capture comes from, told by its executable name. It decides
// what the inbound pipeline may do with a capture, and names the capture's category in the
// counters and the screen audit log.
#pragma once

#include <string_view>

namespace vantlecor::inbound {

enum class AppCategory { Chat, Mail, Editor, Browser, Office, PasswordManager, Terminal, Other };

// "chat", "mail", "editor", "browser", "office", "password-manager", "terminal" or "other".
std::string_view app_category_name(AppCategory category);

// ASCII letters lower-cased, one trailing ".exe" dropped, then matched exactly against the fixed
// name lists; anything else (the empty name too) is Other. Pure.
AppCategory app_category_for_process(std::string_view process_name);

}  // namespace vantlecor::inbound
