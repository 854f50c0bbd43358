// Commands of the cloud account: status, sign-in by password or browser, hand-over, token
// read, refresh and sign-out. Each reaches its component of the program's one `Auth` object and
// the shared sign-in rate limiter; the answers are values the channel writes out.
#include "auth/auth.h"
#include "base/json.h"
#include "commands/call.h"
#include "commands/families.h"
#include "ipc_rate_limiter/ipc_rate_limiter.h"
#include "platform/autostart.h"
#include "vault/lifecycle/autostart_sync.h"

namespace vantlecor::commands {

namespace {

using auth::Auth;
using ipc_rate_limiter::IpcRateLimiter;

}  // namespace

void register_cloud_auth_commands(CommandRegistry& r) {
  r.add("cloud_auth_status", [](Call& call) -> Answer {
    auto a = VTRY(call.state<Auth>("auth"));
    return Json(a->status().auth_status().to_json());
  });
  r.add("cloud_auth_status_cached", [](Call& call) -> Answer {
    auto a = VTRY(call.state<Auth>("auth"));
    return Json(a->status().auth_status_cached().to_json());
  });
  r.add("cloud_sign_in", [](Call& call) -> Answer {
    auto a = VTRY(call.state<Auth>("auth"));
    auto limiter = VTRY(call.state<IpcRateLimiter>("rateLimiter"));
    const auto base = VTRY(call.arg<std::string>("apiBaseUrl"));
    const auto email = VTRY(call.arg<std::string>("email"));
    const auto password = VTRY(call.arg<std::string>("password"));
    return Json(VTRY(a->password().sign_in(*limiter, base, email, password)).to_json());
  });
  r.add("cloud_start_oauth_server", [](Call& call) -> Answer {
    auto a = VTRY(call.state<Auth>("auth"));
    return Json(VTRY(a->browser().start_oauth_server(std::string(call.window()))).to_json());
  });
  r.add("cloud_set_credentials", [](Call& call) -> Answer {
    auto a = VTRY(call.state<Auth>("auth"));
    const auto token = VTRY(call.arg<std::string>("token"));
    const auto refresh = VTRY(call.opt<std::string>("refreshToken"));
    const auto email = VTRY(call.opt<std::string>("email"));
    VTRY(a->password().set_credentials(token, refresh ? std::optional<std::string_view>(*refresh) : std::nullopt,
                                       email ? std::optional<std::string_view>(*email) : std::nullopt));
    return nullptr;
  });
  r.add("cloud_get_jwt", [](Call& call) -> Answer {
    auto a = VTRY(call.state<Auth>("auth"));
    auto token = a->tokens().get_jwt();
    return token ? Json(*token) : Json(nullptr);
  });
  // A failure reaches the UI as the object {"kind", "message"}: the error's payload, with the
  // message as its text.
  r.add("cloud_refresh_jwt", [](Call& call) -> Answer {
    auto a = VTRY(call.state<Auth>("auth"));
    auto limiter = VTRY(call.state<IpcRateLimiter>("rateLimiter"));
    const auto base = VTRY(call.arg<std::string>("apiBaseUrl"));
    auto token = a->status().refresh_command(*limiter, base);
    if (!token) {
      Json failure = {{"kind", std::string(auth::refresh_kind_name(token.error().kind))},
                      {"message", token.error().message}};
      return base::fail(base::error_with_payload(token.error().message, std::move(failure)));
    }
    return Json{{"token", *token}};
  });
  r.add("cloud_sign_out", [](Call& call) -> Answer {
    auto a = VTRY(call.state<Auth>("auth"));
    a->status().sign_out();
    // The entry that starts this copy at every session start goes with the account that wanted it.
    if (auto autostart = call.app().get<platform::Autostart>()) {
      vault::lifecycle::autostart_sync(*autostart, false, vault::lifecycle::AutostartCause::UserRequest);
    }
    return nullptr;
  });
}

}  // namespace vantlecor::commands
