#include "lib/facilities.h"

#include <atomic>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/call.h"
#include "commands/table.h"
#include "shell/app_config.h"
#include "shell/capabilities.h"
#include "shell/http_facility.h"
#include "base/version.h"

namespace vantlecor::lib {

namespace {

using shell::Answer;
using commands::Json;

// Reads a facility argument with the same decoding and texts as the program's own commands.
struct FacilityArgs {
  const shell::Invocation& inv;
  base::StateStore none;
  template <class T>
  base::Result<T> arg(std::string_view key) {
    commands::Call call(inv, none);
    return call.arg<T>(key);
  }
};

Answer status_answer(base::Status s) {
  if (!s) return std::unexpected(s.error());
  return nullptr;
}

// The paths an item reveal names: "paths" (a list) or "path".
base::Result<std::vector<std::string>> reveal_paths(FacilityArgs& a) {
  commands::Call call(a.inv, a.none);
  if (auto many = VTRY(call.opt<std::vector<std::string>>("paths"))) return *many;
  return std::vector<std::string>{VTRY(a.arg<std::string>("path"))};
}

Answer dialog_answer(const Facilities& f, std::string_view command, FacilityArgs& a) {
  if (!f.dialogs) return base::fail(commands::not_available_text(fmt::format("plugin:dialog|{}", command)));
  commands::Call call(a.inv, a.none);
  auto options = VTRY(call.opt<Json>("options")).value_or(Json::object());
  if (command == "open") return f.dialogs->open(options);
  if (command == "save") return f.dialogs->save(options);
  // The message dialog takes its fields at the top level.
  const Json* all = std::get_if<Json>(&a.inv.args);
  return f.dialogs->message(all != nullptr ? *all : Json::object());
}

Answer answer_facility(platform::Shell& shell, const Facilities& facilities, const shell::Invocation& inv) {
  static std::atomic<std::uint64_t> next_listener{1};
  const std::string& name = inv.name;
  const std::string_view window = inv.window;
  FacilityArgs a{inv, {}};

  if (name == "plugin:app|name") return Json(std::string(shell::kProductName));
  if (name == "plugin:app|version" || name == "plugin:app|shell_version") return Json(std::string(base::app_version()));
  if (name == "plugin:app|identifier") return Json(std::string(shell::kIdentifier));

  if (name == "plugin:window|title") {
    auto w = shell.window(window);
    if (!w) return base::fail(fmt::format("no window labelled {}", window));
    return Json(w->title);
  }
  if (name == "plugin:window|set_title") {
    auto title = VTRY(a.arg<std::string>("value"));
    return status_answer(shell.set_title(window, std::move(title)));
  }
  if (name == "plugin:window|theme") {
    auto w = shell.window(window);
    if (!w) return base::fail(fmt::format("no window labelled {}", window));
    return w->theme.empty() ? Json(nullptr) : Json(w->theme);
  }
  if (name == "plugin:window|set_theme") {
    commands::Call call(inv, a.none);
    auto theme = VTRY(call.opt<std::string>("theme"));
    return status_answer(shell.set_theme(window, theme.value_or("")));
  }
  if (name == "plugin:window|is_visible") {
    auto w = shell.window(window);
    if (!w) return base::fail(fmt::format("no window labelled {}", window));
    return Json(w->visible);
  }
  if (name == "plugin:window|start_dragging") return nullptr;  // nothing to drag without a native window

  if (name == "plugin:event|listen") return Json(next_listener++);  // every event reaches the stream
  if (name == "plugin:event|unlisten") return nullptr;
  if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    auto event = VTRY(a.arg<std::string>("event"));
    if (event.empty() || event.find_first_of("\r\n") != std::string::npos) return base::fail("invalid event name");
    commands::Call call(inv, a.none);
    auto payload = VTRY(call.opt<Json>("payload"));
    if (name == "plugin:event|emit") {
      shell.emit(event, payload.value_or(Json(nullptr)));
    } else {
      auto target = VTRY(a.arg<std::string>("target"));
      shell.emit_to(target, event, payload.value_or(Json(nullptr)));
    }
    return nullptr;
  }

  if (name == "plugin:process|exit") {
    commands::Call call(inv, a.none);
    auto code = VTRY(call.opt<int>("code"));
    shell.request_exit(code.value_or(0));
    return nullptr;
  }

  if (name == "plugin:notification|is_permission_granted") return Json(true);
  if (name == "plugin:notification|request_permission" || name == "plugin:notification|permission_state") {
    return Json("granted");
  }
  if (name == "plugin:notification|notify") {
    auto options = VTRY(a.arg<Json>("options"));
    platform::Notification n;
    if (options.is_object()) {
      n.title = options.value("title", "");
      n.body = options.value("body", "");
    }
    shell.notify(std::move(n));
    return nullptr;
  }

  if (name == "plugin:opener|open_url") {
    auto url = VTRY(a.arg<std::string>("url"));
    if (!shell::opener_url_allowed(url)) return base::fail(fmt::format("Not allowed to open url {}", url));
    if (!facilities.opener) return base::fail(commands::not_available_text(name));
    return status_answer(facilities.opener->open_url(url));
  }
  if (name == "plugin:opener|reveal_item_in_dir") {
    auto paths = VTRY(reveal_paths(a));
    if (!facilities.opener) return base::fail(commands::not_available_text(name));
    for (const std::string& p : paths) VTRY(facilities.opener->reveal_item_in_dir(p));
    return nullptr;
  }
  if (name == "plugin:dialog|open") return dialog_answer(facilities, "open", a);
  if (name == "plugin:dialog|save") return dialog_answer(facilities, "save", a);
  if (name == "plugin:dialog|message") return dialog_answer(facilities, "message", a);
  if (name == "plugin:deep-link|get_current") return nullptr;

  return base::fail(commands::not_available_text(name));
}

// The HTTP commands answer through the responder themselves, some of them later.
bool invoke_http(const Facilities& facilities, shell::Invocation& inv) {
  constexpr std::string_view kPrefix = "plugin:http|";
  if (!inv.name.starts_with(kPrefix)) return false;
  const std::string_view command = std::string_view(inv.name).substr(kPrefix.size());
  FacilityArgs a{inv, {}};
  auto fail = [&](base::Error e) { inv.responder.answer(std::unexpected(std::move(e))); };
  if (command == "fetch") {
    auto config = a.arg<Json>("clientConfig");
    if (!config) return fail(config.error()), true;
    std::string url = config->is_object() && (*config)["url"].is_string() ? (*config)["url"].get<std::string>() : "";
    if (!net::url_in_scope(url, shell::http_url_scope()) && !facilities.http) {
      return fail(base::Error(fmt::format("url not allowed on the configured scope: {}", url))), true;
    }
    if (!facilities.http) return fail(base::Error(commands::not_available_text(inv.name))), true;
    facilities.http->fetch(*config, std::move(inv.responder));
    return true;
  }
  using Step = void (shell::HttpFacility::*)(std::uint64_t, shell::Responder);
  Step step = command == "fetch_send"          ? &shell::HttpFacility::fetch_send
              : command == "fetch_read_body"   ? &shell::HttpFacility::fetch_read_body
              : command == "fetch_cancel"      ? &shell::HttpFacility::fetch_cancel
              : command == "fetch_cancel_body" ? &shell::HttpFacility::fetch_cancel_body
                                               : nullptr;
  if (step == nullptr) return false;
  if (!facilities.http) return fail(base::Error(commands::not_available_text(inv.name))), true;
  auto rid = a.arg<std::uint64_t>("rid");
  if (!rid) return fail(rid.error()), true;
  ((*facilities.http).*step)(*rid, std::move(inv.responder));
  return true;
}

}  // namespace

void invoke_facility(platform::Shell& shell, const Facilities& facilities, shell::Invocation invocation) {
  if (invoke_http(facilities, invocation)) return;
  Answer answer = answer_facility(shell, facilities, invocation);
  invocation.responder.answer(std::move(answer));
}

void route_invocation(platform::Shell& shell, const Facilities& facilities, shell::Invocation invocation,
                      const std::function<void(shell::Invocation)>& dispatch) {
  // Every caller reaching here came through the program's own origin.
  if (auto allowed = shell::check_command_permission(invocation.name, invocation.window, true); !allowed) {
    invocation.responder.answer(std::unexpected(allowed.error()));
    return;
  }
  auto inv = std::make_shared<shell::Invocation>(std::move(invocation));
  if (inv->name.starts_with("plugin:")) {
    shell.post([&shell, facilities, inv] { invoke_facility(shell, facilities, std::move(*inv)); });
  } else {
    shell.post([dispatch, inv] { dispatch(std::move(*inv)); });
  }
}

}  // namespace vantlecor::lib
