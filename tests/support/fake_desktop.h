// A scripted desktop for tests: windows with titles, owners, classes and states, child
// windows in order, processes by id, and the foreground window. A test builds one small
// screen with add_window / add_child / add_process and points the focus at a window.
// Thread-safe: one mutex guards the whole script.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_port.h"

namespace vantlecor::test {

struct FakeWindowSetup {
  std::optional<std::string> title = std::string();  // none: reading the title fails
  std::optional<std::uint32_t> pid;                  // none: the owner is unknown
  std::optional<std::string> class_name;             // none: the class cannot be read
  bool visible = true;
  bool no_activate = false;
  bool shell_surface = false;
  platform::ScreenRect rect{0, 0, 800, 600};
  bool answers = true;  // answers a liveness probe
};

class FakeDesktop final : public platform::DesktopPort {
 public:
  platform::WindowId add_window(FakeWindowSetup setup);
  platform::WindowId add_child(platform::WindowId parent, FakeWindowSetup setup);
  // A process and its image name; none: the image cannot be read.
  void add_process(std::uint32_t pid, std::optional<std::string> image_name);
  void focus(std::optional<platform::WindowId> window);

  std::optional<platform::WindowId> foreground_window() override;
  base::Result<std::string> window_title(platform::WindowId window) override;
  std::optional<std::uint32_t> window_process_id(platform::WindowId window) override;
  base::Result<std::string> process_image_name(std::uint32_t process_id) override;
  base::Result<std::string> window_class(platform::WindowId window) override;
  bool is_visible(platform::WindowId window) override;
  bool is_no_activate(platform::WindowId window) override;
  bool is_shell_surface(platform::WindowId window) override;
  std::vector<platform::ChildWindow> child_windows(platform::WindowId window) override;
  base::Result<platform::ScreenRect> window_rect(platform::WindowId window) override;
  platform::WindowId root_ancestor(platform::WindowId window) override;
  std::optional<platform::WindowId> window_at_point(platform::ScreenPoint point) override;
  bool answers_within(platform::WindowId window, std::chrono::milliseconds budget) override;

 private:
  struct Window {
    FakeWindowSetup setup;
    platform::WindowId parent = platform::kNoWindow;
    std::vector<platform::WindowId> children;
  };
  const Window* find_locked(platform::WindowId window) const;
  void collect_locked(platform::WindowId window, std::vector<platform::ChildWindow>& out) const;

  mutable std::mutex mutex_;
  std::map<platform::WindowId, Window> windows_;
  std::map<std::uint32_t, std::optional<std::string>> processes_;
  std::optional<platform::WindowId> foreground_;
  platform::WindowId next_id_ = 0x1000;
};

}  // namespace vantlecor::test
