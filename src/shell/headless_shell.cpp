#include "shell/headless_shell.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/log.h"

namespace vantlecor::shell {

namespace {
constexpr std::string_view kShellTarget = "vantlecor_desktop_lib::platform::shell";
constexpr int kScreenWidth = 1920, kScreenHeight = 1080;  // the headless "monitor" windows centre on
}  // namespace

HeadlessShell::HeadlessShell(PageHost& pages, PageOpener opener, std::unique_ptr<DesktopNotifier> notifier)
    : pages_(pages), opener_(std::move(opener)), notifier_(std::move(notifier)) {}

template <class F>
base::Status HeadlessShell::with_window(std::string_view label, F&& f) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return base::fail(fmt::format("no window labelled {}", label));
  f(it->second);
  return {};
}

base::Status HeadlessShell::create_window(const platform::WindowOptions& options) {
  {
    std::lock_guard lock(mutex_);
    if (windows_.contains(options.label)) {
      return base::fail(fmt::format("a window labelled {} already exists", options.label));
    }
    platform::WindowState w;
    w.options = options;
    w.width = std::max(options.width, options.min_width);
    w.height = std::max(options.height, options.min_height);
    w.x = options.x.value_or((kScreenWidth - w.width) / 2);
    w.y = options.y.value_or((kScreenHeight - w.height) / 2);
    w.visible = options.visible;
    w.focused = options.visible && options.focus;
    w.title = options.title;
    w.always_on_top = options.always_on_top;
    windows_.emplace(options.label, std::move(w));
  }
  // Like a web view, the page loads when the window is created, shown or not.
  std::string url = pages_.open_page(options.label, options.url);
  (void)with_window(options.label, [&](platform::WindowState& w) { w.url = url; });
  if (opener_) opener_(options.label, url);
  return {};
}

base::Status HeadlessShell::navigate(std::string_view label, std::string_view path) {
  if (!window(label)) return base::fail(fmt::format("no window labelled {}", label));
  std::string url = pages_.navigate_page(label, path);
  VTRY(with_window(label, [&](platform::WindowState& w) { w.url = url; }));
  if (opener_) opener_(label, url);
  return {};
}

base::Result<platform::WindowState> HeadlessShell::existing_window(std::string_view label) const {
  auto w = window(label);
  if (!w) return base::fail(fmt::format("no window labelled {}", label));
  return std::move(*w);
}

base::Result<std::string> HeadlessShell::current_url(std::string_view label) const {
  auto w = VTRY(existing_window(label));
  return w.url;
}

std::optional<platform::WindowState> HeadlessShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> HeadlessShell::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, _] : windows_) out.push_back(label);
  return out;
}

base::Status HeadlessShell::show(std::string_view label) {
  return with_window(label, [](platform::WindowState& w) { w.visible = true; });
}
base::Status HeadlessShell::hide(std::string_view label) {
  return with_window(label, [](platform::WindowState& w) {
    w.visible = false;
    w.focused = false;
  });
}
base::Status HeadlessShell::focus(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return base::fail(fmt::format("no window labelled {}", label));
  for (auto& [_, w] : windows_) w.focused = false;
  it->second.focused = true;
  return {};
}
base::Status HeadlessShell::unminimize(std::string_view label) {
  return with_window(label, [](platform::WindowState& w) { w.minimized = false; });
}
base::Status HeadlessShell::set_title(std::string_view label, std::string title) {
  return with_window(label, [&](platform::WindowState& w) { w.title = std::move(title); });
}
base::Status HeadlessShell::set_theme(std::string_view label, std::string theme) {
  return with_window(label, [&](platform::WindowState& w) { w.theme = std::move(theme); });
}
base::Status HeadlessShell::set_position(std::string_view label, int x, int y) {
  return with_window(label, [&](platform::WindowState& w) {
    w.x = x;
    w.y = y;
  });
}
base::Status HeadlessShell::set_size(std::string_view label, int width, int height) {
  return with_window(label, [&](platform::WindowState& w) {
    w.width = std::max(width, w.options.min_width);
    w.height = std::max(height, w.options.min_height);
  });
}

base::Status HeadlessShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  return with_window(label, [&](platform::WindowState& w) { w.ignores_cursor = ignore; });
}

base::Status HeadlessShell::set_icon(std::string_view label, platform::Image icon) {
  return with_window(label, [&](platform::WindowState& w) { w.icon = std::move(icon); });
}

base::Status HeadlessShell::set_always_on_top(std::string_view label, bool on_top) {
  return with_window(label, [&](platform::WindowState& w) { w.always_on_top = on_top; });
}

std::vector<platform::Monitor> HeadlessShell::monitors() const {
  std::lock_guard lock(mutex_);
  return monitors_;
}

void HeadlessShell::set_monitors(std::vector<platform::Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::optional<platform::Monitor> HeadlessShell::primary_monitor() const {
  std::lock_guard lock(mutex_);
  if (monitors_.empty()) return std::nullopt;
  auto marked = std::ranges::find_if(monitors_, [](const platform::Monitor& m) { return m.primary; });
  return marked != monitors_.end() ? *marked : monitors_.front();
}

void HeadlessShell::set_cursor_position(platform::Point at) {
  std::lock_guard lock(mutex_);
  cursor_ = at;
}

base::Result<platform::Point> HeadlessShell::cursor_position() const {
  std::lock_guard lock(mutex_);
  if (!cursor_) return base::fail("the pointer's position is not known");
  return *cursor_;
}

base::Result<std::optional<platform::Monitor>> HeadlessShell::current_monitor(std::string_view label) const {
  auto w = VTRY(existing_window(label));
  std::lock_guard lock(mutex_);
  if (monitors_.empty()) return std::optional<platform::Monitor>();
  const int cx = w.x + (w.width + w.frame_width) / 2, cy = w.y + (w.height + w.frame_height) / 2;
  for (const platform::Monitor& m : monitors_) {
    const platform::Rect& a = m.area;
    if (cx >= a.x && cx < a.x + a.width && cy >= a.y && cy < a.y + a.height) return std::optional(m);
  }
  return std::optional(monitors_.front());
}

base::Result<platform::Size> HeadlessShell::outer_size(std::string_view label) const {
  auto w = VTRY(existing_window(label));
  return platform::Size{w.width + w.frame_width, w.height + w.frame_height};
}

base::Result<platform::Size> HeadlessShell::inner_size(std::string_view label) const {
  auto w = VTRY(existing_window(label));
  return platform::Size{w.width, w.height};
}

base::Result<platform::Point> HeadlessShell::outer_position(std::string_view label) const {
  auto w = VTRY(existing_window(label));
  return platform::Point{w.x, w.y};
}

base::Status HeadlessShell::set_frame(std::string_view label, int width, int height) {
  return with_window(label, [&](platform::WindowState& w) {
    w.frame_width = width;
    w.frame_height = height;
  });
}

void HeadlessShell::inject_faults(HeadlessFaults faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

base::Result<std::uint32_t> HeadlessShell::extended_style(std::string_view label) const {
  auto w = VTRY(existing_window(label));
  std::lock_guard lock(mutex_);
  if (faults_.native_handle) return base::fail("the window has no native handle");
  return w.extended_style;
}

base::Status HeadlessShell::set_extended_style(std::string_view label, std::uint32_t bits) {
  {
    std::lock_guard lock(mutex_);
    if (faults_.native_handle) return base::fail("the window has no native handle");
  }
  return with_window(label, [&](platform::WindowState& w) { w.extended_style = bits; });
}

void HeadlessShell::request_close(std::string_view label) {
  WindowListener listener;
  {
    std::lock_guard lock(mutex_);
    if (!windows_.contains(label)) return;
    listener = listener_;
  }
  if (listener && listener(label, platform::WindowEvent::CloseRequested)) return;
  (void)close(label);
}

base::Status HeadlessShell::close(std::string_view label) {
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return base::fail(fmt::format("no window labelled {}", label));
    windows_.erase(it);
  }
  pages_.close_page(label);
  return {};
}

void HeadlessShell::set_window_listener(WindowListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void HeadlessShell::emit(std::string_view event, const nlohmann::json& payload) {
  std::string text = base::compact(payload);
  for (const std::string& label : window_labels()) pages_.push_event(label, event, text);
}

void HeadlessShell::emit_json_text(std::string_view event, const std::string& payload_json) {
  for (const std::string& label : window_labels()) pages_.push_event(label, event, payload_json);
}

void HeadlessShell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  if (!window(label)) return;
  pages_.push_event(label, event, base::compact(payload));
}

base::Status HeadlessShell::create_tray(platform::TrayModel model, platform::TrayCallbacks callbacks) {
  std::lock_guard lock(mutex_);
  if (faults_.tray_create) return base::fail("the tray icon could not be built");
  tray_ = std::move(model);
  tray_callbacks_ = std::move(callbacks);
  return {};
}

std::optional<platform::TrayModel> HeadlessShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

base::Status HeadlessShell::set_tray_tooltip(std::string tooltip) {
  std::lock_guard lock(mutex_);
  if (!tray_) return base::fail("no tray icon");
  tray_->tooltip = std::move(tooltip);
  return {};
}

base::Status HeadlessShell::set_tray_image(platform::Image image) {
  std::lock_guard lock(mutex_);
  if (!tray_) return base::fail("no tray icon");
  if (faults_.tray_image) return base::fail("the tray image could not be set");
  tray_->image = std::move(image);
  return {};
}

base::Status HeadlessShell::with_tray_item(std::string_view item_id,
                                           const std::function<void(platform::TrayMenuItem&)>& f) {
  std::lock_guard lock(mutex_);
  if (!tray_) return base::fail("no tray icon");
  for (platform::TrayMenuItem& item : tray_->menu) {
    if (!item.separator && item.id == item_id) {
      f(item);
      return {};
    }
  }
  return base::fail(fmt::format("no tray menu item {}", item_id));
}

base::Status HeadlessShell::set_tray_item_text(std::string_view item_id, std::string text) {
  return with_tray_item(item_id, [&](platform::TrayMenuItem& item) { item.label = std::move(text); });
}

base::Status HeadlessShell::set_tray_item_enabled(std::string_view item_id, bool enabled) {
  return with_tray_item(item_id, [&](platform::TrayMenuItem& item) { item.enabled = enabled; });
}

base::Status HeadlessShell::click_tray(platform::MouseButton button) {
  std::function<void(const platform::TrayIconEvent&)> on_icon;
  {
    std::lock_guard lock(mutex_);
    if (!tray_) return base::fail("no tray icon");
    on_icon = tray_callbacks_.on_icon;
  }
  if (!on_icon) return {};
  for (platform::ButtonState state : {platform::ButtonState::Down, platform::ButtonState::Up}) {
    on_icon({.kind = platform::TrayIconEventKind::Click, .button = button, .state = state});
  }
  return {};
}

base::Status HeadlessShell::choose_tray_item(std::string_view item_id) {
  bool enabled = false;
  VTRY(with_tray_item(item_id, [&](platform::TrayMenuItem& item) { enabled = item.enabled; }));
  if (!enabled) return base::fail(fmt::format("tray menu item {} is disabled", item_id));
  std::function<void(std::string_view)> on_menu;
  {
    std::lock_guard lock(mutex_);
    on_menu = tray_callbacks_.on_menu;
  }
  if (on_menu) on_menu(item_id);
  return {};
}

base::Status HeadlessShell::notify(platform::Notification n) {
  log::info(kShellTarget, "notification", {log::text("title", n.title)});
  bool fail_injected = false;
  {
    std::lock_guard lock(mutex_);
    notifications_.push_back(n);
    fail_injected = faults_.notify;
  }
  if (fail_injected) return base::fail("the notification could not be shown");
  if (notifier_) return notifier_->send(n);
  return {};
}
std::vector<platform::Notification> HeadlessShell::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}

void HeadlessShell::listen(std::string_view event, AppEventListener listener) {
  std::lock_guard lock(mutex_);
  app_listeners_.emplace_back(std::string(event), std::move(listener));
}

void HeadlessShell::trigger(std::string_view event, const nlohmann::json& payload) {
  std::vector<AppEventListener> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, listener] : app_listeners_) {
      if (name == event) matching.push_back(listener);
    }
  }
  for (const auto& listener : matching) listener(payload);
}

void HeadlessShell::post(std::function<void()> work) {
  {
    std::lock_guard lock(loop_mutex_);
    // After the loop the work is dropped on return, outside the lock: what it holds (a command's
    // responder) may answer its caller.
    if (loop_ended_) return;
    queue_.push_back(std::move(work));
  }
  loop_cv_.notify_one();
}

void HeadlessShell::request_exit(int code) {
  {
    std::lock_guard lock(loop_mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  loop_cv_.notify_all();
}

int HeadlessShell::run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(loop_mutex_);
      loop_cv_.wait(lock, [&] { return exit_code_.has_value() || !queue_.empty(); });
      if (queue_.empty()) {
        loop_ended_ = true;
        return *exit_code_;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

void HeadlessShell::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(loop_mutex_);
    batch.swap(queue_);
  }
  for (auto& work : batch) work();
}

}  // namespace vantlecor::shell
