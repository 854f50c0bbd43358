// The desktop shell as the program sees it: windows kept by label, events pushed to windows,
// monitors, the tray's model, notifications, an event loop that runs posted work in order, and
// exit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace vantlecor::platform {

// Decoded pixels: width × height, four bytes (R, G, B, A) per pixel, rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  bool operator==(const Image&) const = default;
};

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
  int x = 0, y = 0;                       // outer position
  int width = 0, height = 0;              // inner size
  int frame_width = 0, frame_height = 0;  // what the frame adds to the inner size
  std::string title;
  std::string theme;            // empty: follows the system
  bool ignores_cursor = false;  // mouse input passes through to whatever lies beneath
  bool always_on_top = false;
  std::string url;              // the page address last given to the window
  std::optional<Image> icon;    // none: the application's default
  std::uint32_t extended_style = 0;
};

enum class WindowEvent { CloseRequested, Focused, Blurred };

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// A screen, in physical pixels; the work area leaves out task bars and panels.
struct Monitor {
  Rect area;
  Rect work_area;
  double scale_factor = 1.0;
  bool primary = false;  // the screen the desktop names its primary one
};

// The extended-style bit that keeps a window from taking the foreground or the focus when
// clicked; the program's own overlays carry it.
inline constexpr std::uint32_t kNoActivateStyle = 0x08000000;

// One entry of the tray's menu; a separator has no id and no label.
struct TrayMenuItem {
  std::string id;
  std::string label;
  bool enabled = true;
  bool separator = false;
  bool operator==(const TrayMenuItem&) const = default;
};

struct TrayModel {
  Image image;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;  // top to bottom
  bool menu_on_left_click = false;
};

enum class MouseButton { Left, Right, Middle };
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class ButtonState { Up, Down };

// A mouse event on the tray icon; a click is reported once for the press and once for the release.
struct TrayIconEvent {
  TrayIconEventKind kind = TrayIconEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Up;
};

// Called on the shell's loop for the life of the icon.
struct TrayCallbacks {
  std::function<void(std::string_view item_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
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
  virtual base::Status set_icon(std::string_view label, Image icon) = 0;
  virtual base::Status set_always_on_top(std::string_view label, bool on_top) = 0;

  // Geometry in physical pixels. set_size sets the inner size (the page's area); the outer size
  // adds the window's frame; set_position moves the outer top-left corner.
  virtual std::vector<Monitor> monitors() const = 0;
  // The monitor the window is on; none when no monitor is known.
  virtual base::Result<std::optional<Monitor>> current_monitor(std::string_view label) const = 0;
  virtual base::Result<Size> outer_size(std::string_view label) const = 0;
  virtual base::Result<Size> inner_size(std::string_view label) const = 0;
  virtual base::Result<Point> outer_position(std::string_view label) const = 0;
  // The primary screen: the one the desktop marks, else the first; none when no screen is known.
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // Where the mouse pointer is, in physical screen pixels.
  virtual base::Result<Point> cursor_position() const = 0;

  // Loads another page of the program's origin (`path`, such as "/index.html") in the window.
  virtual base::Status navigate(std::string_view label, std::string_view path) = 0;
  // The address the window's page was last given.
  virtual base::Result<std::string> current_url(std::string_view label) const = 0;

  // The native window's extended style bits, reached through its native handle.
  virtual base::Result<std::uint32_t> extended_style(std::string_view label) const = 0;
  virtual base::Status set_extended_style(std::string_view label, std::uint32_t bits) = 0;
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
  // An event to every window with a payload already written as JSON text, delivered as it
  // stands (member order kept). By default the text is parsed and sent through emit().
  virtual void emit_json_text(std::string_view event, const std::string& payload_json);

  // The tray icon with its image, tooltip and menu, in place of any earlier one. Its callbacks
  // stay for the life of the icon.
  virtual base::Status create_tray(TrayModel model, TrayCallbacks callbacks) = 0;
  // The tray as it stands; none before create_tray.
  virtual std::optional<TrayModel> tray() const = 0;
  virtual base::Status set_tray_tooltip(std::string tooltip) = 0;
  virtual base::Status set_tray_image(Image image) = 0;
  virtual base::Status set_tray_item_text(std::string_view item_id, std::string text) = 0;
  virtual base::Status set_tray_item_enabled(std::string_view item_id, bool enabled) = 0;

  // A desktop notification with the program's name and icon.
  virtual base::Status notify(Notification n) = 0;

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
