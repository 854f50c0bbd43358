// Links of the program's own scheme ("vantlecor://…") that the system hands to the running
// program. The "callback" link ends a browser sign-in; "calendar-connected" and
// "channel-connected" tell the main window how a connection made in the browser ended.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vantlecor::auth {
class Auth;
}

namespace vantlecor::lib {

enum class DeepLinkSource { PluginEvent, SecondLaunch };

// The link's path ("callback"), or none when it lacks the prefix or its path is empty.
std::optional<std::string> deep_link_parse(std::string_view link);

struct AuthCallbackQuery {
  std::optional<std::string> token;
  std::optional<std::string> refresh_token;
  std::optional<std::string> state;
  std::optional<std::string> email;
};
// Empty and undecodable values are ignored; the last usable value of a name wins.
AuthCallbackQuery parse_auth_callback_query(std::string_view link);

// The first usable value of a query parameter (empty and undecodable values are skipped).
std::optional<std::string> first_query_value(std::string_view link, std::string_view name);

// A link with every token and refreshToken value masked up to the next '&', for the log.
std::string mask_link_secrets(std::string_view text);

// Routes one link; every failure is logged, nothing is returned.
void route_deep_link(auth::Auth& auth, std::string_view link, DeepLinkSource source);

// The listener for links reported by the shell: an array of link texts. Anything else is
// only logged (the first line of the log), as is an array with an item that is not a text.
void handle_deep_link_event(auth::Auth& auth, const nlohmann::json& links);

}  // namespace vantlecor::lib
