// The desktop shell as the program sees it: windows kept by label, events pushed to windows,
// the tray's model, notifications, an event loop that runs posted work in order, and exit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace vantlecor::platform {

// How a window is made: the one description of a window, from the configured main window to
// the small overlay windows.
struct WindowOptions {
  std::string label;
  std::string url;  // page path on the program's origin ("/index.html")
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  std::optional<int> x, y;  // none: centred
  bool visible = true;
  bool focus = true;
  bool resizable = true, decorations = true, always_on_top = false, skip_taskbar = false, transparent = false;
  bool shadow = true;
  bool ignores_cursor = false;  // mouse input passes through to whatever lies beneath
};

struct WindowState {
  WindowOptions options;  // as created
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;
  std::string theme;            // empty: follows the system
  bool ignores_cursor = false;  // mouse input passes through to whatever lies beneath
};

enum class WindowEvent { CloseRequested, Focused, Blurred };

struct TrayState {
  bool visible = false;
  std::string icon;
  std::string tooltip;
};

struct Notification {
  std::string title;
  std::string body;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows. Creating a label that exists fails with "a window labelled {label} already exists".
  virtual base::Status create_window(const WindowOptions& options) = 0;
  virtual std::optional<WindowState> window(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual base::Status show(std::string_view label) = 0;
  virtual base::Status hide(std::string_view label) = 0;
  virtual base::Status focus(std::string_view label) = 0;
  virtual base::Status unminimize(std::string_view label) = 0;
  // Brings the window to the front: shown, restored and focused. Each step is best effort, so a
  // window that cannot take one (no such label, a shell without focus) still gets the others.
  void surface(std::string_view label) {
    (void)show(label);
    (void)unminimize(label);
    (void)focus(label);
  }
  virtual base::Status set_title(std::string_view label, std::string title) = 0;
  virtual base::Status set_theme(std::string_view label, std::string theme) = 0;
  virtual base::Status set_position(std::string_view label, int x, int y) = 0;
  virtual base::Status set_size(std::string_view label, int width, int height) = 0;
  virtual base::Status set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
  // A close request (the window's close button). The listener decides; by default it closes.
  virtual void request_close(std::string_view label) = 0;
  // Destroys the window.
  virtual base::Status close(std::string_view label) = 0;

  // Window events; the listener returns true to prevent the default action (closing).
  using WindowListener = std::function<bool(std::string_view label, WindowEvent event)>;
  virtual void set_window_listener(WindowListener listener) = 0;

  // Events to every window, or to one.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;

  virtual void set_tray(TrayState tray) = 0;
  virtual TrayState tray() const = 0;
  virtual void notify(Notification n) = 0;

  // Application events (not sent to pages), such as "deep-link://new-url". Listeners run on
  // the thread that triggers the event, in registration order, and stay for the process.
  // The payload is a value, written out by no one: listeners read it as it was given.
  using AppEventListener = std::function<void(const nlohmann::json& payload)>;
  virtual void listen(std::string_view event, AppEventListener listener) = 0;
  virtual void trigger(std::string_view event, const nlohmann::json& payload) = 0;

  // The event loop: work posted from any thread runs on the loop's thread, in order.
  virtual void post(std::function<void()> work) = 0;
  // Ends the loop; run() returns `code`.
  virtual void request_exit(int code) = 0;
};

}  // namespace vantlecor::platform
