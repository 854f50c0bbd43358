#include "lib/facilities.h"

#include <atomic>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/call.h"
#include "commands/table.h"
#include "lib/app_config.h"
#include "lib/capabilities.h"
#include "lib/version.h"

namespace vantlecor::lib {

namespace {

using commands::Answer;
using commands::Json;

// Reads a facility argument with the same decoding and texts as the program's own commands.
struct FacilityArgs {
  const commands::Invocation& inv;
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

Answer answer_facility(platform::Shell& shell, const commands::Invocation& inv) {
  static std::atomic<std::uint64_t> next_listener{1};
  const std::string& name = inv.name;
  const std::string_view window = inv.window;
  FacilityArgs a{inv, {}};

  if (name == "plugin:app|name") return Json(std::string(kProductName));
  if (name == "plugin:app|version" || name == "plugin:app|shell_version") return Json(std::string(app_version()));
  if (name == "plugin:app|identifier") return Json(std::string(kIdentifier));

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
    if (!opener_url_allowed(url)) return base::fail(fmt::format("Not allowed to open url {}", url));
    return base::fail(commands::not_available_text(name));
  }
  if (name == "plugin:http|fetch") {
    auto config = VTRY(a.arg<Json>("clientConfig"));
    std::string url = config.is_object() ? config.value("url", "") : "";
    if (!net::url_in_scope(url, http_url_scope())) return base::fail(fmt::format("url not allowed on the configured scope: {}", url));
    return base::fail(commands::not_available_text(name));
  }
  if (name == "plugin:deep-link|get_current") return nullptr;

  return base::fail(commands::not_available_text(name));
}

}  // namespace

void invoke_facility(platform::Shell& shell, commands::Invocation invocation) {
  Answer answer = answer_facility(shell, invocation);
  invocation.responder.answer(std::move(answer));
}

void route_invocation(platform::Shell& shell, commands::Invocation invocation,
                      const std::function<void(commands::Invocation)>& dispatch) {
  // Every caller reaching here came through the program's own origin.
  if (auto allowed = check_command_permission(invocation.name, invocation.window, true); !allowed) {
    invocation.responder.answer(std::unexpected(allowed.error()));
    return;
  }
  auto inv = std::make_shared<commands::Invocation>(std::move(invocation));
  if (inv->name.starts_with("plugin:")) {
    shell.post([&shell, inv] { invoke_facility(shell, std::move(*inv)); });
  } else {
    shell.post([dispatch, inv] { dispatch(std::move(*inv)); });
  }
}

}  // namespace vantlecor::lib
