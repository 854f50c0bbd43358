#include "shell/facilities.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/version.h"
#include "net/url_scope.h"
#include "shell/app_config.h"
#include "shell/capabilities.h"
#include "shell/http_facility.h"

namespace vantlecor::shell {

namespace {

constexpr std::string_view kFacilitiesTarget = "vantlecor_desktop_lib::platform::opener";

Answer status_answer(base::Status s) {
  if (!s) return std::unexpected(s.error());
  return nullptr;
}

base::Result<platform::WindowState> caller_window(const FacilityCall& call) {
  if (auto w = call.shell().window(call.window())) return *std::move(w);
  return base::fail(fmt::format("no window labelled {}", call.window()));
}

// The service a command needs, or "command {name} is not available yet".
template <class T>
base::Result<T*> service(const FacilityCall& call, const std::shared_ptr<T>& handle) {
  if (!handle) return base::fail(not_available_text(call.name()));
  return handle.get();
}

// --- application

Answer app_name(FacilityCall&) { return Json(std::string(kProductName)); }
Answer app_version(FacilityCall&) { return Json(std::string(base::app_version())); }
Answer app_identifier(FacilityCall&) { return Json(std::string(kIdentifier)); }

// --- the calling window

Answer window_title(FacilityCall& call) { return Json(VTRY(caller_window(call)).title); }

Answer window_set_title(FacilityCall& call) {
  auto title = VTRY(call.arg<std::string>("value"));
  return status_answer(call.shell().set_title(call.window(), std::move(title)));
}

Answer window_theme(FacilityCall& call) {
  const auto w = VTRY(caller_window(call));
  return w.theme.empty() ? Json(nullptr) : Json(w.theme);
}

Answer window_set_theme(FacilityCall& call) {
  auto theme = VTRY(call.opt<std::string>("theme"));
  return status_answer(call.shell().set_theme(call.window(), theme.value_or("")));
}

Answer window_is_visible(FacilityCall& call) { return Json(VTRY(caller_window(call)).visible); }

// --- events

Answer event_listen(FacilityCall&) {
  static std::atomic<std::uint64_t> next_listener{1};
  return Json(next_listener++);  // every event reaches the stream
}

// The event's name and payload, checked.
base::Result<std::pair<std::string, Json>> event_to_send(FacilityCall& call) {
  auto event = VTRY(call.arg<std::string>("event"));
  if (event.empty() || event.find_first_of("\r\n") != std::string::npos) return base::fail("invalid event name");
  auto payload = VTRY(call.opt<Json>("payload"));
  return std::pair{std::move(event), payload.value_or(Json(nullptr))};
}

Answer event_emit(FacilityCall& call) {
  auto [event, payload] = VTRY(event_to_send(call));
  call.shell().emit(event, payload);
  return nullptr;
}

Answer event_emit_to(FacilityCall& call) {
  auto [event, payload] = VTRY(event_to_send(call));
  auto target = VTRY(call.arg<std::string>("target"));
  call.shell().emit_to(target, event, payload);
  return nullptr;
}

// --- process and notifications

Answer process_exit(FacilityCall& call) {
  auto code = VTRY(call.opt<int>("code"));
  call.shell().request_exit(code.value_or(0));
  return nullptr;
}

Answer notification_notify(FacilityCall& call) {
  auto options = VTRY(call.arg<Json>("options"));
  platform::Notification n;
  if (options.is_object()) {
    n.title = options.value("title", "");
    n.body = options.value("body", "");
  }
  // As before the desktop backend came: the page is not told when no notification service
  // answers (the shell's model still holds the notification).
  (void)call.shell().notify(std::move(n));
  return nullptr;
}

// --- opener

Answer opener_open_url(FacilityCall& call) {
  auto url = VTRY(call.arg<std::string>("url"));
  if (!opener_url_allowed(url)) return base::fail(fmt::format("Not allowed to open url {}", url));
  auto* opener = VTRY(service(call, call.services().opener));
  auto opened = opener->open_url(url);
  // The address is left out: a sign-in address carries its one-time state.
  if (!opened) log::warn(kFacilitiesTarget, "no browser could be opened", {log::text("reason", opened.error().chain())});
  return status_answer(std::move(opened));
}

// The paths an item reveal names: "paths" (a list) or "path".
base::Result<std::vector<std::string>> reveal_paths(const FacilityCall& call) {
  if (auto many = VTRY(call.opt<std::vector<std::string>>("paths"))) return *many;
  return std::vector<std::string>{VTRY(call.arg<std::string>("path"))};
}

Answer opener_reveal_item_in_dir(FacilityCall& call) {
  auto paths = VTRY(reveal_paths(call));
  auto* opener = VTRY(service(call, call.services().opener));
  for (const std::string& p : paths) VTRY(opener->reveal_item_in_dir(p));
  return nullptr;
}

// --- dialogs

template <base::Result<Json> (platform::Dialogs::*Show)(const Json&)>
Answer dialog_with_options(FacilityCall& call) {
  auto* dialogs = VTRY(service(call, call.services().dialogs));
  auto options = VTRY(call.opt<Json>("options")).value_or(Json::object());
  return (dialogs->*Show)(options);
}

Answer dialog_message(FacilityCall& call) {
  auto* dialogs = VTRY(service(call, call.services().dialogs));
  VTRY(call.opt<Json>("options"));  // read for its shape check only, as the other dialogs do
  // The message dialog takes its fields at the top level.
  const Json* all = std::get_if<Json>(&call.invocation().args);
  return dialogs->message(all != nullptr ? *all : Json::object());
}

// --- HTTP for the pages: the facility answers through the responder, some steps later.

base::Status http_fetch(FacilityCall& call, Responder& responder) {
  auto config = VTRY(call.arg<Json>("clientConfig"));
  HttpFacility* http = call.services().http.get();
  if (http == nullptr) {
    // Without the facility an address outside the program's scope is still refused as such.
    const std::string url =
        config.is_object() && config["url"].is_string() ? config["url"].get<std::string>() : std::string();
    VTRY(net::require_url_in_scope(url, http_url_scope()));
    return base::fail(not_available_text(call.name()));
  }
  http->fetch(config, std::move(responder));
  return {};
}

template <void (HttpFacility::*Step)(std::uint64_t, Responder)>
base::Status http_step(FacilityCall& call, Responder& responder) {
  auto* http = VTRY(service(call, call.services().http));
  auto rid = VTRY(call.arg<std::uint64_t>("rid"));
  (http->*Step)(rid, std::move(responder));
  return {};
}

FacilityTable build_table() {
  FacilityTable t;
  t.add("plugin:app|name", app_name);
  t.add("plugin:app|version", app_version);
  t.add("plugin:app|shell_version", app_version);
  t.add("plugin:app|identifier", app_identifier);

  t.add("plugin:window|title", window_title);
  t.add("plugin:window|set_title", window_set_title);
  t.add("plugin:window|theme", window_theme);
  t.add("plugin:window|set_theme", window_set_theme);
  t.add("plugin:window|is_visible", window_is_visible);
  t.add("plugin:window|start_dragging", [](FacilityCall&) -> Answer { return nullptr; });  // no native window

  t.add("plugin:event|listen", event_listen);
  t.add("plugin:event|unlisten", [](FacilityCall&) -> Answer { return nullptr; });
  t.add("plugin:event|emit", event_emit);
  t.add("plugin:event|emit_to", event_emit_to);

  t.add("plugin:process|exit", process_exit);

  t.add("plugin:notification|is_permission_granted", [](FacilityCall&) -> Answer { return Json(true); });
  t.add("plugin:notification|request_permission", [](FacilityCall&) -> Answer { return Json("granted"); });
  t.add("plugin:notification|permission_state", [](FacilityCall&) -> Answer { return Json("granted"); });
  t.add("plugin:notification|notify", notification_notify);

  t.add("plugin:opener|open_url", opener_open_url);
  t.add("plugin:opener|reveal_item_in_dir", opener_reveal_item_in_dir);

  t.add("plugin:dialog|open", dialog_with_options<&platform::Dialogs::open>);
  t.add("plugin:dialog|save", dialog_with_options<&platform::Dialogs::save>);
  t.add("plugin:dialog|message", dialog_message);

  t.add("plugin:deep-link|get_current", [](FacilityCall&) -> Answer { return nullptr; });

  t.add_deferred("plugin:http|fetch", http_fetch);
  t.add_deferred("plugin:http|fetch_send", http_step<&HttpFacility::fetch_send>);
  t.add_deferred("plugin:http|fetch_read_body", http_step<&HttpFacility::fetch_read_body>);
  t.add_deferred("plugin:http|fetch_cancel", http_step<&HttpFacility::fetch_cancel>);
  t.add_deferred("plugin:http|fetch_cancel_body", http_step<&HttpFacility::fetch_cancel_body>);
  return t;
}

}  // namespace

void FacilityTable::add(std::string_view name, Body body) {
  add_deferred(name, [body = std::move(body)](FacilityCall& call, Responder& responder) -> base::Status {
    responder.answer(body(call));
    return {};
  });
}

void FacilityTable::add_deferred(std::string_view name, DeferredBody body) {
  bodies_.insert_or_assign(std::string(name), std::move(body));
}

void FacilityTable::invoke(platform::Shell& shell, const Facilities& services, Invocation invocation) const {
  auto it = bodies_.find(invocation.name);
  if (it == bodies_.end()) {
    invocation.responder.answer(base::fail(not_available_text(invocation.name)));
    return;
  }
  FacilityCall call(invocation, shell, services);
  if (auto ran = it->second(call, invocation.responder); !ran) {
    invocation.responder.answer(std::unexpected(std::move(ran).error()));
  }
}

const FacilityTable& facility_table() {
  static const FacilityTable table = build_table();
  return table;
}

void route_invocation(platform::Shell& shell, const Facilities& facilities, Invocation invocation,
                      const std::function<void(Invocation)>& dispatch) {
  // Every caller reaching here came through the program's own origin.
  if (auto allowed = check_command_permission(invocation.name, invocation.window, true); !allowed) {
    invocation.responder.answer(std::unexpected(allowed.error()));
    return;
  }
  auto inv = std::make_shared<Invocation>(std::move(invocation));
  if (inv->name.starts_with("plugin:")) {
    shell.post([&shell, facilities, inv] { facility_table().invoke(shell, facilities, std::move(*inv)); });
  } else {
    shell.post([dispatch, inv] { dispatch(std::move(*inv)); });
  }
}

}  // namespace vantlecor::shell
