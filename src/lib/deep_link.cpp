#include "lib/deep_link.h"

#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "auth/callback_listener.h"
#include "base/json.h"
#include "base/log.h"
#include "config/cloud_address.h"
#include "lib/log_target.h"
#include "net/query.h"

namespace vantlecor::lib {

namespace {

constexpr std::string_view kPrefix = config::kDeepLinkPrefix;

struct Wording {
  std::string_view mismatch, store_failed, refresh_failed, stored, no_subject, activation_failed;
};

constexpr Wording kPluginWording{"deep-link OAuth callback CSRF state mismatch — rejecting",
                                 "failed to store OAuth token from deep link",
                                 "failed to store OAuth refresh token from deep link",
                                 "OAuth token stored from deep link",
                                 "deep-link token has no parseable sub claim — vault not activated",
                                 "failed to activate vault from deep link"};
constexpr Wording kSecondLaunchWording{"single-instance deep-link OAuth callback CSRF state mismatch — rejecting",
                                       "failed to store OAuth token",
                                       "failed to store OAuth refresh token",
                                       "OAuth token stored from single-instance deep link",
                                       "single-instance deep-link token has no parseable sub claim",
                                       "failed to activate vault from single-instance deep link"};

// Calls `visit(name, value)` for every name=value pair of the link's query whose decoded value
// is not empty, in order, until `visit` returns false.
template <class Visit>
void for_each_query_value(std::string_view link, Visit&& visit) {
  net::for_each_query_pair(auth::query_of(link), [&](std::string_view name, std::string_view raw) {
    if (name.empty() || raw.empty()) return true;
    auto value = auth::decode_query_value(raw);
    if (!value || value->empty()) return true;
    return visit(name, std::move(*value));
  });
}

void sign_in_callback(auth::Auth& auth, std::string_view link, DeepLinkSource source) {
  const Wording& w = source == DeepLinkSource::PluginEvent ? kPluginWording : kSecondLaunchWording;
  auto query = parse_auth_callback_query(link);
  auto& browser = auth.browser();
  auto& tokens = auth.tokens();
  if (!browser.oauth_state_matches(query.state)) {
    log::warn(kTarget, w.mismatch, {log::text("received_state", query.state.value_or(""))});
    return;
  }
  if (!query.token) return;
  // Each browser sign-in is accepted once, on whichever road comes back first.
  if (!browser.oauth_state_take(query.state)) {
    log::warn(kTarget, w.mismatch, {log::text("received_state", query.state.value_or(""))});
    return;
  }
  auto stored = tokens.store_browser_session(query.email, *query.token, query.refresh_token);
  if (!stored) {
    log::error(kTarget, w.store_failed, {log::text("error", stored.error().message)});
    return;
  }
  if (stored->refresh_failed) {
    log::warn(kTarget, w.refresh_failed, {log::text("error", stored->refresh_failed->message)});
  }
  if (stored->email_failed) {
    log::warn(kTarget, "failed to store bootstrap email key", {log::text("error", stored->email_failed->message)});
  }
  log::info(kTarget, w.stored);
  tokens.clear_jwt_cache();
  auth.session_vault().activate_in_background(*query.token, {.no_subject = w.no_subject,
                                                             .started = {},
                                                             .completed = {},
                                                             .failed = w.activation_failed,
                                                             .timed_out = {},
                                                             .target = kTarget});
  auto& shell = auth.shell();
  const bool has_main = shell.has_window("main");
  if (has_main) shell.surface_window("main");
  if (!has_main && source == DeepLinkSource::SecondLaunch) {
    log::warn(kTarget, "second launch: no 'main' window to surface");
  }
  if (has_main) shell.emit(auth::kSignedInEvent, nlohmann::json{{"signed_in", true}});
}

}  // namespace

std::optional<std::string> deep_link_parse(std::string_view link) {
  if (!link.starts_with(kPrefix)) return std::nullopt;
  auto rest = link.substr(kPrefix.size());
  auto path = rest.substr(0, rest.find('?'));
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

AuthCallbackQuery parse_auth_callback_query(std::string_view link) {
  AuthCallbackQuery out;
  for_each_query_value(link, [&](std::string_view name, std::string value) {
    if (name == "token") out.token = std::move(value);
    if (name == "refreshToken") out.refresh_token = std::move(value);
    if (name == "state") out.state = std::move(value);
    if (name == "email") out.email = std::move(value);
    return true;
  });
  return out;
}

std::string mask_link_secrets(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool masked = false;
    for (std::string_view key : {"token=", "refreshToken="}) {
      const bool at_start = i == 0 || text[i - 1] == '?' || text[i - 1] == '&';
      if (at_start && text.substr(i).starts_with(key)) {
        out += key;
        out += "***";
        i += key.size();
        // To the end of the value as the query is read: only '&' ends it.
        while (i < text.size() && text[i] != '&') ++i;
        masked = true;
        break;
      }
    }
    if (!masked) out.push_back(text[i++]);
  }
  return out;
}

std::optional<std::string> first_query_value(std::string_view link, std::string_view name) {
  std::optional<std::string> found;
  for_each_query_value(link, [&](std::string_view key, std::string value) {
    if (key != name) return true;
    found = std::move(value);
    return false;
  });
  return found;
}

namespace {

// A calendar or channel connected in the browser: the main window comes forward and hears
// the result.
void connection_result(auth::Auth& auth, std::string_view link, std::string_view subject, std::string_view log_message,
                       std::string_view event) {
  const auto who = first_query_value(link, subject);
  const auto status = first_query_value(link, "status");
  const auto message = first_query_value(link, "message");
  log::info(kTarget, log_message,
            {log::text(std::string(subject), who.value_or("")), log::text("status", status.value_or(""))});
  auto& shell = auth.shell();
  if (!shell.has_window("main")) return;
  shell.surface_window("main");
  auto text = [](const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  const nlohmann::json payload = {
      {std::string(subject), text(who)}, {"status", text(status)}, {"message", text(message)}};
  shell.emit(event, payload);
}

}  // namespace

void route_deep_link(auth::Auth& auth, std::string_view link, DeepLinkSource source) {
  auto path = deep_link_parse(link);
  if (!path) {
    log::debug(kTarget, "deep link with no path — ignoring");
    return;
  }
  if (*path == "callback") {
    sign_in_callback(auth, link, source);
    return;
  }
  if (*path == "calendar-connected") {
    connection_result(auth, link, "provider", "calendar-connected deep link", "calendar:connected");
    return;
  }
  if (*path == "channel-connected") {
    connection_result(auth, link, "channel", "channel-connected deep link", "channel:connected");
    return;
  }
  log::debug(kTarget, "unhandled deep link path", {log::text("path", *path)});
}

void handle_deep_link_event(auth::Auth& auth, const nlohmann::json& links) {
  // Each link is masked on its own, so a value's end is never guessed inside the JSON text.
  nlohmann::json masked = links;
  if (masked.is_array()) {
    for (auto& item : masked) {
      if (item.is_string()) item = mask_link_secrets(item.get_ref<const std::string&>());
    }
  } else if (masked.is_string()) {
    masked = mask_link_secrets(masked.get_ref<const std::string&>());
  }
  log::info(kTarget, "deep link received", {log::text("payload", base::compact(masked))});
  if (!links.is_array()) return;
  for (const auto& item : links) {
    if (!item.is_string()) return;
  }
  for (const auto& link : links) route_deep_link(auth, link.get_ref<const std::string&>(), DeepLinkSource::PluginEvent);
}

}  // namespace vantlecor::lib
