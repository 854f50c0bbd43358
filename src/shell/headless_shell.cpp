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

HeadlessShell::HeadlessShell(PageHost& pages, PageOpener opener) : pages_(pages), opener_(std::move(opener)) {}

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
    windows_.emplace(options.label, std::move(w));
  }
  // Like a web view, the page loads when the window is created, shown or not.
  std::string url = pages_.open_page(options.label, options.url);
  if (opener_) opener_(options.label, url);
  return {};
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

void HeadlessShell::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  if (!window(label)) return;
  pages_.push_event(label, event, base::compact(payload));
}

void HeadlessShell::set_tray(platform::TrayState tray) {
  std::lock_guard lock(mutex_);
  tray_ = std::move(tray);
}
platform::TrayState HeadlessShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

void HeadlessShell::notify(platform::Notification n) {
  log::info(kShellTarget, "notification", {log::text("title", n.title)});
  std::lock_guard lock(mutex_);
  notifications_.push_back(std::move(n));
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
      if (queue_.empty()) return *exit_code_;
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
