#include "lib/tray/tray.h"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/auth.h"
#include "base/log.h"
#include "base/state_store.h"
#include "shell/icons.h"
#include "shell/main_window.h"

namespace vantlecor::lib::tray {

namespace {

constexpr auto kIconSwapDelay = std::chrono::milliseconds(500);
constexpr std::string_view kHomeRoute = "/home";
constexpr std::string_view kSignInRoute = "/sign-in";

platform::TrayMenuItem tray_item(std::string_view id, std::string label, bool enabled) {
  return {.id = std::string(id), .label = std::move(label), .enabled = enabled};
}
platform::TrayMenuItem tray_separator() { return {.separator = true}; }

void tray_start_recording(AppHandle app) {
  auto recording = app.state->get<RecordingState>();
  if (!recording) {
    log::error(kTrayTarget, "recording state not registered");
    return;
  }
  if (auto started = recording->start(app); !started) {
    log::error(kTrayTarget, "tray: start recording failed", {log::text("error", started.error().chain())});
  }
}

void tray_stop_recording(AppHandle app) {
  auto recording = app.state->get<RecordingState>();
  if (!recording) {
    log::error(kTrayTarget, "recording state not registered");
    return;
  }
  auto saved = recording->stop_and_save(app);
  if (!saved) {
    log::error(kTrayTarget, "tray: stop recording failed", {log::text("error", saved.error().chain())});
    tray_set_recording(*app.state, false);
    return;
  }
  log::info(kTrayTarget, "tray: meeting saved", {log::text("id", saved->id), log::text("title", saved->title)});
}

}  // namespace

std::string tray_tooltip_text(const TooltipFields& f) {
  if (f.recording && f.urgent >= 1) return fmt::format("Vantlecor — Recording… ({} urgent)", f.urgent);
  if (f.recording) return "Vantlecor — Recording…";
  if (f.urgent == 1) return "Vantlecor Desktop — 1 urgent";
  if (f.urgent >= 2) return fmt::format("Vantlecor Desktop — {} urgent", f.urgent);
  if (f.classifying) return "Vantlecor Desktop — checking…";
  if (f.sidekick_paused) return "Vantlecor Desktop — Sidekick paused";
  if (f.channel_error) return "Vantlecor Desktop — channel disconnected";
  if (f.cloud_limit) return "Vantlecor Desktop — cloud limit reached";
  return "Vantlecor Desktop";
}

std::string urgent_item_text(std::uint64_t count) {
  if (count == 0) return "All caught up";
  return fmt::format("{} urgent", count);
}

std::vector<platform::TrayMenuItem> tray_initial_menu() {
  return {
      tray_item(kSidekickItem, "Sidekick\tCtrl+Shift+S", true),
      tray_separator(),
      tray_item(kOpenItem, "Open Vantlecor", true),
      tray_separator(),
      tray_item(kUrgentItem, "All caught up", false),
      tray_item(kTodayItem, "Today", true),
      tray_separator(),
      tray_item(kStartRecordingItem, "Start Recording (Ctrl+Shift+R)", true),
      tray_item(kStopRecordingItem, "Stop Recording (Ctrl+Shift+R)", false),
      tray_item(kVoiceItem, "Voice Assistant — Hold Ctrl+Alt+D", false),
      tray_separator(),
      tray_item(kQuitItem, "Quit", true),
  };
}

TrayState::TrayState(platform::Shell& shell, base::Clock& clock, TaskRunner tasks, platform::Image normal,
                     platform::Image urgent)
    : shell_(shell), clock_(clock), tasks_(std::move(tasks)), normal_(std::move(normal)), urgent_(std::move(urgent)) {}

void TrayState::refresh_tooltip() {
  const TooltipFields fields{
      .recording = recording_.load(),
      .urgent = urgent_count_.load(),
      .classifying = classifying_.load(),
      .sidekick_paused = sidekick_paused_.load(),
      .channel_error = channel_error_.load(),
      .cloud_limit = cloud_limit_.load(),
  };
  (void)shell_.set_tray_tooltip(tray_tooltip_text(fields));  // a failed tooltip is not worth a line
}

void TrayState::set_channel_error(bool error) {
  channel_error_.store(error);
  refresh_tooltip();
}
void TrayState::set_classifying(bool classifying) {
  classifying_.store(classifying);
  refresh_tooltip();
}
void TrayState::set_sidekick_paused(bool paused) {
  sidekick_paused_.store(paused);
  refresh_tooltip();
}
void TrayState::set_cloud_limit(bool reached) {
  cloud_limit_.store(reached);
  refresh_tooltip();
}

void TrayState::set_recording(bool recording) {
  (void)shell_.set_tray_item_enabled(kStartRecordingItem, !recording);
  (void)shell_.set_tray_item_enabled(kStopRecordingItem, recording);
  recording_.store(recording);
  refresh_tooltip();
}

void TrayState::set_item_text(std::string_view item_id, std::string text) {
  (void)shell_.set_tray_item_text(item_id, std::move(text));
}

void TrayState::set_attention(std::uint64_t count) {
  const std::uint64_t previous = urgent_count_.exchange(count);
  refresh_tooltip();
  (void)shell_.set_tray_item_text(kUrgentItem, urgent_item_text(count));
  (void)shell_.set_tray_item_enabled(kUrgentItem, count >= 1);
  if ((count == 0) == (previous == 0)) return;
  const std::uint64_t generation = icon_generation_.fetch_add(1) + 1;
  tasks_([self = shared_from_this(), generation] { self->swap_icon_later(generation); });
}

void TrayState::swap_icon_later(std::uint64_t generation) {
  clock_.sleep_for(kIconSwapDelay);
  if (icon_generation_.load() != generation) return;  // a later crossing decides
  const bool urgent = urgent_count_.load() != 0;
  if (auto set = shell_.set_tray_image(urgent ? urgent_ : normal_); !set) {
    log::warn(kTrayTarget, "failed to swap tray icon",
              {log::text("error", set.error().chain()), log::display("urgent", urgent)});
  }
}

void tray_set_recording(const base::StateStore& state, bool recording) {
  if (auto tray = state.get<TrayState>()) tray->set_recording(recording);
}

base::Status tray_create(AppHandle app, base::Clock& clock, TaskRunner tasks,
                         std::span<const std::uint8_t> urgent_png) {
  platform::Image normal = shell::default_window_icon();
  platform::Image urgent;
  if (auto decoded = shell::decode_png(urgent_png)) {
    urgent = std::move(*decoded);
  } else {
    log::warn(kTrayTarget, "failed to decode tray-urgent.png; falling back to normal icon",
              {log::text("error", decoded.error().chain())});
    urgent = normal;
  }
  platform::TrayModel model{
      .image = normal, .tooltip = "Vantlecor Desktop", .menu = tray_initial_menu(), .menu_on_left_click = false};
  platform::TrayCallbacks callbacks{
      .on_menu = [app, tasks](std::string_view id) { tray_on_menu_event(app, tasks, id); },
      .on_icon = [app](const platform::TrayIconEvent& event) { tray_on_icon_event(app, event); },
  };
  VTRY(app.shell->create_tray(std::move(model), std::move(callbacks)));
  auto state = std::make_shared<TrayState>(*app.shell, clock, std::move(tasks), std::move(normal), std::move(urgent));
  app.state->manage<TrayState>(state);
  app.state->manage<shell::TrayStatus>(state);
  return {};
}

void focus_main_window(platform::Shell& shell) {
  if (!shell.window(shell::kMainWindow)) {
    log::warn(kTrayTarget, "main window not found — cannot focus");
    return;
  }
  shell.surface(shell::kMainWindow);
}

void navigate_main(platform::Shell& shell, std::string_view route) {
  if (!shell.window(shell::kMainWindow)) {
    log::error(kTrayTarget, "main window not found — cannot navigate");
    return;
  }
  shell.surface(shell::kMainWindow);
  shell.emit_to(shell::kMainWindow, "nav:goto", nlohmann::json{{"path", route}});
}

bool tray_require_sign_in(AppHandle app) {
  auto auth = app.state->get<auth::Auth>();
  if (auth && auth->tokens().stored_jwt()) return true;
  log::info(kTrayTarget, "tray: action requires sign-in, routing to /sign-in");
  navigate_main(*app.shell, kSignInRoute);
  return false;
}

void tray_on_icon_event(AppHandle app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEventKind::Click && event.button == platform::MouseButton::Left &&
      event.state == platform::ButtonState::Up) {
    focus_main_window(*app.shell);
  }
}

void tray_on_menu_event(AppHandle app, TaskRunner tasks, std::string_view item_id) {
  if (item_id == kQuitItem) {
    app.shell->request_exit(0);
  } else if (item_id == kOpenItem || item_id == kTodayItem || item_id == kUrgentItem) {
    navigate_main(*app.shell, kHomeRoute);
  } else if (item_id == kSidekickItem) {
    tasks([app] {
      if (auto opened = sidekick_invoke(app); !opened) {
        log::error(kTrayTarget, "sidekick_invoke failed", {log::text("error", opened.error().chain())});
      }
    });
  } else if (item_id == kStartRecordingItem) {
    if (tray_require_sign_in(app)) tasks([app] { tray_start_recording(app); });
  } else if (item_id == kStopRecordingItem) {
    if (tray_require_sign_in(app)) tasks([app] { tray_stop_recording(app); });
  }
}

base::Status sidekick_invoke(AppHandle) { return base::fail("Sidekick is not available yet"); }

}  // namespace vantlecor::lib::tray
