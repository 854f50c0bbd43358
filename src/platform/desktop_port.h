// The desktop's windows as the screen capture sees them: which top-level window has the
// user's focus, its title, owner process, class and state, its child windows and where it
// lies. Backends: X11 (platform/linux/x11_desktop_port.*) under a display; a scripted fake in
// the tests. Window ids are opaque; 0 is never a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vantlecor::platform {

using WindowId = std::uint64_t;
inline constexpr WindowId kNoWindow = 0;

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Screen coordinates; right and bottom are exclusive.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

// One window below a top-level window, in the desktop's enumeration order.
struct ChildWindow {
  WindowId id = kNoWindow;
  std::optional<std::string> class_name;  // none when it cannot be read
  bool visible = false;
};

// The memory of another process, opened for reading; closed when dropped.
class ProcessMemory {
 public:
  virtual ~ProcessMemory() = default;
  // A read-write block of `size` bytes in the process; an error when none can be had.
  virtual base::Result<std::uint64_t> allocate(std::size_t size) = 0;
  virtual void release(std::uint64_t address) = 0;
  // Up to `size` bytes from `address`; fewer when the process gives fewer.
  virtual base::Result<std::string> read(std::uint64_t address, std::size_t size) = 0;
};

// The text caret of a window's GUI thread: the window it sits in (kNoWindow: no caret) and
// its rectangle in that window's client coordinates.
struct GuiCaret {
  WindowId window = kNoWindow;
  ScreenRect rect;
};

class DesktopPort {
 public:
  virtual ~DesktopPort() = default;

  // The window with the user's focus; none when there is none.
  virtual std::optional<WindowId> foreground_window() = 0;
  // The full title as UTF-8 (possibly ill-formed); empty when the window has none.
  virtual base::Result<std::string> window_title(WindowId window) = 0;
  // The owning process; none when the desktop does not know it.
  virtual std::optional<std::uint32_t> window_process_id(WindowId window) = 0;
  // Base name of the process's executable image ("firefox-esr", "msedge.exe").
  virtual base::Result<std::string> process_image_name(std::uint32_t process_id) = 0;
  // The window's class name; an error when it cannot be read.
  virtual base::Result<std::string> window_class(WindowId window) = 0;
  virtual bool is_visible(WindowId window) = 0;
  // True for a window that never takes the keyboard focus when clicked.
  virtual bool is_no_activate(WindowId window) = 0;
  // True when the desktop itself marks the window as part of its shell (a panel, the
  // desktop background, a notification bubble, a menu), whatever its class.
  virtual bool is_shell_surface(WindowId window) = 0;
  // Every window below `window`, depth first, in the desktop's order.
  virtual std::vector<ChildWindow> child_windows(WindowId window) = 0;
  virtual base::Result<ScreenRect> window_rect(WindowId window) = 0;
  // The top-level window that `window` belongs to (itself for a top-level window).
  virtual WindowId root_ancestor(WindowId window) = 0;
  // The deepest visible window at a screen point; none over no window.
  virtual std::optional<WindowId> window_at_point(ScreenPoint point) = 0;
  // True when the window's owner answers a liveness probe within `budget`; a window whose
  // owner offers no probe counts as answering.
  virtual bool answers_within(WindowId window, std::chrono::milliseconds budget) = 0;

  // Text editor controls (child windows of class "Scintilla"), read across processes.
  // The document's length in bytes; an error when the control does not answer in `timeout`.
  virtual base::Result<std::int64_t> editor_length(WindowId control, std::chrono::milliseconds timeout) = 0;
  // Opens a process's memory for reading; an error when access is denied.
  virtual base::Result<std::unique_ptr<ProcessMemory>> open_process_memory(std::uint32_t process_id) = 0;
  // Asks the control to copy its document (with a terminating zero, at most `buffer_size`
  // bytes) to `address` in its own process; the bytes written without the zero, or an error
  // when the control does not answer in `timeout`.
  virtual base::Result<std::int64_t> editor_copy_text(WindowId control, std::size_t buffer_size, std::uint64_t address,
                                                      std::chrono::milliseconds timeout) = 0;

  // Milliseconds since the user's last keyboard or mouse input; an error when the desktop
  // cannot tell.
  virtual base::Result<std::uint64_t> last_input_age_ms() { return base::fail("the desktop has no input idle time"); }
  // True while the session is locked (the screen saver is on); false when it cannot be read.
  virtual bool session_locked() { return false; }

  // The caret of the GUI thread that owns `window`; an error when that thread or its state
  // cannot be read.
  virtual base::Result<GuiCaret> gui_thread_caret(WindowId window) = 0;
  // A point in a window's client coordinates, on the screen.
  virtual base::Result<ScreenPoint> client_to_screen(WindowId window, ScreenPoint point) = 0;
};

// The desktop of a program without a display: no window has the focus, and every question
// about a window fails or answers no.
std::unique_ptr<DesktopPort> null_desktop_port();

// The X11 backend on the named display (":99"), or on the one DISPLAY names when none is
// given; an error when no display can be opened.
base::Result<std::unique_ptr<DesktopPort>> open_x11_desktop_port(const std::string& display_name = {});

}  // namespace vantlecor::platform
