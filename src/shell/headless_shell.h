// The shell without a native window system: windows are state, each window's page is served
// by a PageHost (the loopback UI server) and may be opened in a browser by a PageOpener, and
// the event loop runs posted work on the thread that calls run().
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/shell.h"

namespace vantlecor::shell {

// Where window pages live: gives each window its page address (carrying the window's own
// token) and carries events to it.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual std::string open_page(std::string_view label, std::string_view path) = 0;
  virtual void close_page(std::string_view label) = 0;
  virtual void push_event(std::string_view label, std::string_view event, const std::string& payload_json) = 0;
};

// Shows a window's page somewhere (a browser), given the window and its page address.
using PageOpener = std::function<void(std::string_view label, const std::string& url)>;

class HeadlessShell final : public platform::Shell {
 public:
  HeadlessShell(PageHost& pages, PageOpener opener = {});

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
  void request_close(std::string_view label) override;
  base::Status close(std::string_view label) override;
  void set_window_listener(WindowListener listener) override;

  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) override;

  void set_tray(platform::TrayState tray) override;
  platform::TrayState tray() const override;
  void notify(platform::Notification n) override;
  std::vector<platform::Notification> notifications() const;
  void listen(std::string_view event, AppEventListener listener) override;
  void trigger(std::string_view event, const nlohmann::json& payload) override;

  void post(std::function<void()> work) override;
  void request_exit(int code) override;

  // Runs posted work on the calling thread until an exit is requested; returns its code.
  int run();
  // Runs the work posted so far, without waiting; for tests that drive the loop by hand.
  void run_pending();

 private:
  template <class F>
  base::Status with_window(std::string_view label, F&& f);

  PageHost& pages_;
  PageOpener opener_;
  mutable std::mutex mutex_;
  std::map<std::string, platform::WindowState, std::less<>> windows_;
  WindowListener listener_;
  platform::TrayState tray_;
  std::vector<platform::Notification> notifications_;
  std::vector<std::pair<std::string, AppEventListener>> app_listeners_;

  std::mutex loop_mutex_;
  std::condition_variable loop_cv_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
};

}  // namespace vantlecor::shell
