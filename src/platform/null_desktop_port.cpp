#include <memory>

#include "platform/desktop_port.h"

namespace vantlecor::platform {
namespace {

constexpr const char* kNullDesktopNoWindow = "no display";

class NullDesktopPort final : public DesktopPort {
 public:
  std::optional<WindowId> foreground_window() override { return std::nullopt; }
  base::Result<std::string> window_title(WindowId) override { return base::fail(kNullDesktopNoWindow); }
  std::optional<std::uint32_t> window_process_id(WindowId) override { return std::nullopt; }
  base::Result<std::string> process_image_name(std::uint32_t) override { return base::fail(kNullDesktopNoWindow); }
  base::Result<std::string> window_class(WindowId) override { return base::fail(kNullDesktopNoWindow); }
  bool is_visible(WindowId) override { return false; }
  bool is_no_activate(WindowId) override { return false; }
  bool is_shell_surface(WindowId) override { return false; }
  std::vector<ChildWindow> child_windows(WindowId) override { return {}; }
  base::Result<ScreenRect> window_rect(WindowId) override { return base::fail(kNullDesktopNoWindow); }
  WindowId root_ancestor(WindowId window) override { return window; }
  std::optional<WindowId> window_at_point(ScreenPoint) override { return std::nullopt; }
  bool answers_within(WindowId, std::chrono::milliseconds) override { return false; }
  base::Result<std::int64_t> editor_length(WindowId, std::chrono::milliseconds) override {
    return base::fail(kNullDesktopNoWindow);
  }
  base::Result<std::unique_ptr<ProcessMemory>> open_process_memory(std::uint32_t) override {
    return base::fail(kNullDesktopNoWindow);
  }
  base::Result<std::int64_t> editor_copy_text(WindowId, std::size_t, std::uint64_t,
                                              std::chrono::milliseconds) override {
    return base::fail(kNullDesktopNoWindow);
  }
  base::Result<GuiCaret> gui_thread_caret(WindowId) override { return base::fail(kNullDesktopNoWindow); }
  base::Result<ScreenPoint> client_to_screen(WindowId, ScreenPoint) override {
    return base::fail(kNullDesktopNoWindow);
  }
};

}  // namespace

std::unique_ptr<DesktopPort> null_desktop_port() { return std::make_unique<NullDesktopPort>(); }

}  // namespace vantlecor::platform
