// The shell without a native window system: windows are state, each window's page is served
// by a PageHost (the loopback UI server) and may be opened in a browser by a PageOpener, and
// the event loop runs posted work on the thread that calls run().
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/shell.h"
#include "shell/desktop_notifier.h"

namespace vantlecor::shell {

// Where window pages live: gives each window its page address (carrying the window's own
// token) and carries events to it.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual std::string open_page(std::string_view label, std::string_view path) = 0;
  // Gives the window a fresh page address and token in place of its current ones (refused
  // from then on); a page still reading its events is told to load the new address. A host
  // without live pages just opens a new one.
  virtual std::string navigate_page(std::string_view label, std::string_view path) { return open_page(label, path); }
  virtual void close_page(std::string_view label) = 0;
  virtual void push_event(std::string_view label, std::string_view event, const std::string& payload_json) = 0;
};

// Shows a window's page somewhere (a browser), given the window and its page address.
using PageOpener = std::function<void(std::string_view label, const std::string& url)>;

// Failures a test can make the headless shell report.
struct HeadlessFaults {
  bool native_handle = false;  // the native-handle query behind the extended style fails
  bool notify = false;         // notify fails (the notification is still recorded)
  bool tray_create = false;    // building the tray icon fails
  bool tray_image = false;     // setting the tray image fails
};

// The event the page of a navigated window receives, with {"url": its new address}.
inline constexpr std::string_view kNavigateEvent = "shell://navigate";
// The last event of a window's stream when another page of the same window opened a newer one.
inline constexpr std::string_view kReplacedEvent = "shell://replaced";

// The application event a window's web view raises once its page first shows something, with
// {"label": the window}; a headless shell has no view and never raises it.
inline constexpr std::string_view kPaintedEvent = "shell://painted";

// Every member is guarded by `mutex_` except the loop's queue (`loop_mutex_`). Tray and window
// callbacks run without either lock held. The native shell (gtk_shell.h) keeps these same records
// and mirrors each change onto its real windows, so it derives from this one.
class HeadlessShell : public platform::Shell {
 public:
  // `notifier`: where notifications go beside the model; none: the model alone.
  HeadlessShell(PageHost& pages, PageOpener opener = {}, std::unique_ptr<DesktopNotifier> notifier = nullptr);

  base::Status create_window(const platform::WindowOptions& options) override;
  std::optional<platform::WindowState> window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  base::Status show(std::string_view label) override;
  base::Status hide(std::string_view label) override;
  base::Status focus(std::string_view label) override;
  base::Status unminimize(std::string_view label) override;
  base::Status set_title(std::string_view label, std::string title) override;
  base::Status set_theme(std::string_view label, std::string theme) override;
  base::Status set_position(std::string_view label, int x, int y) override;
  base::Status set_size(std::string_view label, int width, int height) override;
  base::Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
  base::Status set_icon(std::string_view label, platform::Image icon) override;
  base::Status set_always_on_top(std::string_view label, bool on_top) override;
  std::vector<platform::Monitor> monitors() const override;
  base::Result<std::optional<platform::Monitor>> current_monitor(std::string_view label) const override;
  base::Result<platform::Size> outer_size(std::string_view label) const override;
  base::Result<platform::Size> inner_size(std::string_view label) const override;
  base::Result<platform::Point> outer_position(std::string_view label) const override;
  std::optional<platform::Monitor> primary_monitor() const override;
  base::Result<platform::Point> cursor_position() const override;
  base::Status navigate(std::string_view label, std::string_view path) override;
  base::Result<std::string> current_url(std::string_view label) const override;
  base::Result<std::uint32_t> extended_style(std::string_view label) const override;
  base::Status set_extended_style(std::string_view label, std::uint32_t bits) override;
  void request_close(std::string_view label) override;
  base::Status close(std::string_view label) override;
  void set_window_listener(WindowListener listener) override;

  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;
  void emit_json_text(std::string_view event, const std::string& payload_json) override;

  base::Status create_tray(platform::TrayModel model, platform::TrayCallbacks callbacks) override;
  std::optional<platform::TrayModel> tray() const override;
  base::Status set_tray_tooltip(std::string tooltip) override;
  base::Status set_tray_image(platform::Image image) override;
  base::Status set_tray_item_text(std::string_view item_id, std::string text) override;
  base::Status set_tray_item_enabled(std::string_view item_id, bool enabled) override;
  base::Status notify(platform::Notification n) override;
  std::vector<platform::Notification> notifications() const;
  void listen(std::string_view event, AppEventListener listener) override;
  void trigger(std::string_view event, const nlohmann::json& payload) override;

  void post(std::function<void()> work) override;
  void request_exit(int code) override;

  // What tests and the development console set and do in place of a desktop. There are no
  // monitors until set; a window is on the monitor holding its centre, else on the first. The
  // primary monitor is the one marked primary, else the first; the pointer is nowhere until set.
  void set_monitors(std::vector<platform::Monitor> monitors);
  void set_cursor_position(platform::Point at);
  base::Status set_frame(std::string_view label, int width, int height);
  void inject_faults(HeadlessFaults faults);
  // A click of `button` on the tray icon (press, then release), on the calling thread; a right
  // click opens the menu, which the model has nothing to show for.
  base::Status click_tray(platform::MouseButton button);
  // Chooses an enabled entry of the tray's menu, on the calling thread.
  base::Status choose_tray_item(std::string_view item_id);

  // Runs posted work on the calling thread until an exit is requested; returns its code. The
  // loop then takes no more work: what is posted later is dropped at once (a command's responder
  // answers that it was cancelled), so no caller waits for work that nothing will run.
  virtual int run();
  // Runs the work posted so far, without waiting; for tests that drive the loop by hand.
  void run_pending();

 private:
  template <class F>
  base::Status with_window(std::string_view label, F&& f);
  base::Result<platform::WindowState> existing_window(std::string_view label) const;

  base::Status with_tray_item(std::string_view item_id, const std::function<void(platform::TrayMenuItem&)>& f);

  PageHost& pages_;
  PageOpener opener_;
  const std::unique_ptr<DesktopNotifier> notifier_;  // its own thread safety
  mutable std::mutex mutex_;
  std::map<std::string, platform::WindowState, std::less<>> windows_;
  std::vector<platform::Monitor> monitors_;
  std::optional<platform::Point> cursor_;
  HeadlessFaults faults_;
  WindowListener listener_;
  std::optional<platform::TrayModel> tray_;
  platform::TrayCallbacks tray_callbacks_;
  std::vector<platform::Notification> notifications_;
  std::vector<std::pair<std::string, AppEventListener>> app_listeners_;

  std::mutex loop_mutex_;
  std::condition_variable loop_cv_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  bool loop_ended_ = false;  // set when run() returns
};

}  // namespace vantlecor::shell
