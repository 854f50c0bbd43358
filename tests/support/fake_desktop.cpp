#include "support/fake_desktop.h"

namespace vantlecor::test {

platform::WindowId FakeDesktop::add_window(FakeWindowSetup setup) {
  std::lock_guard lock(mutex_);
  const platform::WindowId id = next_id_++;
  windows_[id] = Window{std::move(setup), platform::kNoWindow, {}};
  return id;
}

platform::WindowId FakeDesktop::add_child(platform::WindowId parent, FakeWindowSetup setup) {
  std::lock_guard lock(mutex_);
  const platform::WindowId id = next_id_++;
  windows_[id] = Window{std::move(setup), parent, {}};
  windows_[parent].children.push_back(id);
  return id;
}

void FakeDesktop::add_process(std::uint32_t pid, std::optional<std::string> image_name) {
  std::lock_guard lock(mutex_);
  processes_[pid] = std::move(image_name);
}

void FakeDesktop::focus(std::optional<platform::WindowId> window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

const FakeDesktop::Window* FakeDesktop::find_locked(platform::WindowId window) const {
  const auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

std::optional<platform::WindowId> FakeDesktop::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

base::Result<std::string> FakeDesktop::window_title(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  if (w == nullptr || !w->setup.title) return base::fail("title unreadable");
  return *w->setup.title;
}

std::optional<std::uint32_t> FakeDesktop::window_process_id(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w == nullptr ? std::nullopt : w->setup.pid;
}

base::Result<std::string> FakeDesktop::process_image_name(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  const auto it = processes_.find(process_id);
  if (it == processes_.end() || !it->second) return base::fail("process image unreadable");
  return *it->second;
}

base::Result<std::string> FakeDesktop::window_class(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  if (w == nullptr || !w->setup.class_name) return base::fail("class unreadable");
  return *w->setup.class_name;
}

bool FakeDesktop::is_visible(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w != nullptr && w->setup.visible;
}

bool FakeDesktop::is_no_activate(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w != nullptr && w->setup.no_activate;
}

bool FakeDesktop::is_shell_surface(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w != nullptr && w->setup.shell_surface;
}

void FakeDesktop::collect_locked(platform::WindowId window, std::vector<platform::ChildWindow>& out) const {
  const Window* w = find_locked(window);
  if (w == nullptr) return;
  for (platform::WindowId child : w->children) {
    const Window* c = find_locked(child);
    out.push_back({child, c->setup.class_name, c->setup.visible});
    collect_locked(child, out);
  }
}

std::vector<platform::ChildWindow> FakeDesktop::child_windows(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  std::vector<platform::ChildWindow> out;
  collect_locked(window, out);
  return out;
}

base::Result<platform::ScreenRect> FakeDesktop::window_rect(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  if (w == nullptr) return base::fail("no such window");
  return w->setup.rect;
}

platform::WindowId FakeDesktop::root_ancestor(platform::WindowId window) {
  std::lock_guard lock(mutex_);
  for (const Window* w = find_locked(window); w != nullptr && w->parent != platform::kNoWindow;
       w = find_locked(window)) {
    window = w->parent;
  }
  return window;
}

std::optional<platform::WindowId> FakeDesktop::window_at_point(platform::ScreenPoint point) {
  std::lock_guard lock(mutex_);
  std::optional<platform::WindowId> hit;
  for (const auto& [id, w] : windows_) {
    const auto& r = w.setup.rect;
    if (w.setup.visible && point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) hit = id;
  }
  return hit;  // the last made window at the point lies on top
}

bool FakeDesktop::answers_within(platform::WindowId window, std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  const Window* w = find_locked(window);
  return w == nullptr || w->setup.answers;
}

}  // namespace vantlecor::test
