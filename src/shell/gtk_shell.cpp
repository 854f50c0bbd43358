#include "shell/gtk_shell.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/hash.h"
#include "base/log.h"
#include "platform/linux/x11_shared.h"
#include "shell/app_config.h"
#include "shell/main_window.h"

namespace vantlecor::shell {

class GtkShell;

namespace {

constexpr std::string_view kGtkTarget = "vantlecor_desktop_lib::platform::shell";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The address's scheme, host and port ("http://127.0.0.1:4242"), or empty; a blob's address has
// the origin of the page that made it.
std::string origin_of(std::string_view uri) {
  if (uri.starts_with("blob:")) uri.remove_prefix(5);
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto authority_end = uri.find_first_of("/?#", scheme_end + 3);
  return std::string(uri.substr(0, authority_end));
}

// Addresses the system's opener may receive from a page.
bool openable_elsewhere(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
         uri.starts_with("tel:");
}

template <class T>
struct GObjectUnref {
  void operator()(T* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};

// One window on the screen. Touched on the loop's thread only.
struct NativeWindow {
  GtkShell* shell = nullptr;
  std::string label;
  std::string origin;  // of its page, which it never leaves
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string unloaded_url;   // the page a hidden window loads when first shown
  bool painted = false;       // its page has shown something
  bool no_activate = false;   // never takes the focus
  guint paint_probe = 0;      // the timer looking for the first content
};

}  // namespace

bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

// The records live in HeadlessShell (its own lock); everything native is touched on the loop's
// thread only: calls from other threads are carried there and waited for. The posted-work queue
// is guarded by `queue_mutex_`.
class GtkShell final : public HeadlessShell {
 public:
  GtkShell(PageHost& pages, GtkShellOptions options)
      : HeadlessShell(pages, {}, std::move(options.notifier)),
        options_(std::move(options)),
        loop_thread_(std::this_thread::get_id()) {}
  ~GtkShell() override;

  base::Status start();

  base::Status create_window(const platform::WindowOptions& options) override;
  base::Status show(std::string_view label) override;
  base::Status hide(std::string_view label) override;
  base::Status focus(std::string_view label) override;
  base::Status unminimize(std::string_view label) override;
  base::Status set_title(std::string_view label, std::string title) override;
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
  base::Status set_extended_style(std::string_view label, std::uint32_t bits) override;
  base::Status close(std::string_view label) override;

  base::Status create_tray(platform::TrayModel model, platform::TrayCallbacks callbacks) override;
  base::Status set_tray_tooltip(std::string tooltip) override;
  base::Status set_tray_image(platform::Image image) override;
  base::Status set_tray_item_text(std::string_view item_id, std::string text) override;
  base::Status set_tray_item_enabled(std::string_view item_id, bool enabled) override;

  void post(std::function<void()> work) override;
  void request_exit(int code) override;
  int run() override;

  // Signal handlers (loop thread).
  void page_painted(NativeWindow& w);
  bool policy(NativeWindow& w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void refuse(NativeWindow& w, std::string_view what, std::string_view uri = {});
  void web_process_ended(NativeWindow& w);
  WebKitWebView* automation_view();
  void tray_item_chosen(const std::string& id);
  void watcher_present(bool present);

 private:
  // Runs `f` on the loop's thread and answers its result; once the loop is gone, a failure (or an
  // empty answer, for answers that cannot fail).
  template <class R, class F>
  R on_loop(F&& f) const;
  void enqueue(std::function<void()> work) const;
  static gboolean drain(gpointer self);

  NativeWindow* native(std::string_view label) const;
  base::Status with_native(std::string_view label, const std::function<void(NativeWindow&)>& f);
  void build_window(const platform::WindowOptions& options, const std::string& url);
  void apply_transparency(NativeWindow& w);
  int scale_of(const NativeWindow& w) const;
  platform::Monitor monitor_of(GdkMonitor* m) const;
  base::Result<std::string> tray_icon_name(const platform::Image& image);
  void rebuild_tray_menu();

  GtkShellOptions options_;
  const std::thread::id loop_thread_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> natives_;  // loop thread
  AppIndicator* indicator_ = nullptr;                                          // loop thread
  GtkWidget* tray_menu_ = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> tray_items_;
  guint watcher_watch_ = 0;
  bool watcher_missing_logged_ = false;
  bool opaque_logged_ = false;

  mutable std::mutex queue_mutex_;
  mutable std::deque<std::function<void()>> queue_;
  mutable bool drain_scheduled_ = false;
  std::optional<int> exit_code_;
  std::atomic<bool> ended_{false};
};

namespace {

GtkShell& shell_of(gpointer data) { return *static_cast<GtkShell*>(data); }
NativeWindow& window_of(gpointer data) { return *static_cast<NativeWindow*>(data); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  NativeWindow& w = window_of(data);
  // The listener decides (closing to the tray hides it); a window is never destroyed here.
  w.shell->request_close(w.label);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  NativeWindow& w = window_of(data);
  return w.shell->policy(w, decision, type) ? TRUE : FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  NativeWindow& w = window_of(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  w.shell->refuse(w, "new window refused", request != nullptr ? webkit_uri_request_get_uri(request) : "");
  return nullptr;
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) {
  NativeWindow& w = window_of(data);
  webkit_file_chooser_request_cancel(request);
  w.shell->refuse(w, "file chooser refused");
  return TRUE;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  NativeWindow& w = window_of(data);
  webkit_permission_request_deny(request);
  w.shell->refuse(w, fmt::format("permission request refused ({})", G_OBJECT_TYPE_NAME(request)));
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  NativeWindow& w = window_of(data);
  w.shell->web_process_ended(w);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);

gboolean on_script_close(WebKitWebView*, gpointer) { return TRUE; }

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : "";
  webkit_download_cancel(download);
  log::warn(kGtkTarget, "download refused", {log::text("url", std::string(origin_of(uri ? uri : "")))});
  (void)data;
}

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return GTK_WIDGET(shell_of(data).automation_view());
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  log::info(kGtkTarget, "web view automation session started");
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

void on_tray_item(GtkMenuItem* item, gpointer data) {
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vantlecor-id"));
  if (id != nullptr) shell_of(data).tray_item_chosen(id);
}

void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  shell_of(data).watcher_present(true);
}
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) { shell_of(data).watcher_present(false); }

// Pixels as a GdkPixbuf (copied: the pixbuf owns its bytes).
GdkPixbuf* pixbuf_of(const platform::Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// Looks in the page for its first rendered content: the page root holding an element.
constexpr const char* kPaintProbe =
    "(() => { const r = document.getElementById('root'); return !!(r && r.childElementCount > 0); })()";

void on_probe_answer(GObject* view, GAsyncResult* result, gpointer data) {
  NativeWindow& w = window_of(data);
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value == nullptr) return;
  const bool shown = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  g_object_unref(value);
  if (shown && !w.painted) w.shell->page_painted(w);
}

gboolean probe_paint(gpointer data) {
  NativeWindow& w = window_of(data);
  if (w.painted) {
    w.paint_probe = 0;
    return G_SOURCE_REMOVE;
  }
  webkit_web_view_evaluate_javascript(w.view, kPaintProbe, -1, nullptr, nullptr, nullptr, on_probe_answer, &w);
  return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  NativeWindow& w = window_of(data);
  if (event == WEBKIT_LOAD_COMMITTED) w.painted = false;
  // A hidden view renders but never paints, so its first content is looked for in the page.
  if (event == WEBKIT_LOAD_FINISHED && !w.painted && w.paint_probe == 0) {
    w.paint_probe = g_timeout_add(50, probe_paint, &w);
  }
}

}  // namespace

GtkShell::~GtkShell() {
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  for (auto& [_, w] : natives_) {
    if (w->paint_probe != 0) g_source_remove(w->paint_probe);
    if (w->window != nullptr) gtk_widget_destroy(w->window);
  }
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (context_ != nullptr) g_object_unref(context_);
}

base::Status GtkShell::start() {
  // The one profile of every window, the user's alone; so are the tray's pictures.
  for (const auto& dir : {options_.profile_dir / "data", options_.profile_dir / "cache", options_.icon_dir}) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return base::fail(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  }
  VTRY(base::make_tree_private(options_.profile_dir));
  VTRY(base::make_tree_private(options_.icon_dir));
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (options_.profile_dir / "data").c_str(), "base-cache-directory",
      (options_.profile_dir / "cache").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               (options_.profile_dir / "data" / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download), this);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  if (GdkPixbuf* icon = pixbuf_of(options_.window_icon)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  return {};
}

template <class R>
R loop_ended() {
  if constexpr (std::is_constructible_v<R, std::unexpected<base::Error>>) {
    return base::fail("the shell's loop has ended");
  } else {
    return R{};
  }
}

template <class R, class F>
R GtkShell::on_loop(F&& f) const {
  if (std::this_thread::get_id() == loop_thread_) return f();
  if (ended_.load()) return loop_ended<R>();
  auto answer = std::make_shared<std::promise<R>>();
  auto future = answer->get_future();
  enqueue([answer, &f] { answer->set_value(f()); });
  // The caller waits while the loop runs; a loop that has ended answers nothing more.
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (ended_.load()) return loop_ended<R>();
  }
  try {
    return future.get();
  } catch (const std::future_error&) {
    return loop_ended<R>();
  }
}

void GtkShell::enqueue(std::function<void()> work) const {
  std::lock_guard lock(queue_mutex_);
  if (ended_.load()) return;  // nobody will run it
  queue_.push_back(std::move(work));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::drain, const_cast<GtkShell*>(this), nullptr);
  }
}

gboolean GtkShell::drain(gpointer self) {
  auto& shell = *static_cast<GtkShell*>(self);
  // What was queued when the drain began, in order; later work waits for the next turn, so the
  // windows keep painting while work streams in.
  std::size_t count;
  {
    std::lock_guard lock(shell.queue_mutex_);
    count = shell.queue_.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::function<void()> work;
    {
      std::lock_guard lock(shell.queue_mutex_);
      if (shell.queue_.empty()) break;
      work = std::move(shell.queue_.front());
      shell.queue_.pop_front();
    }
    work();
  }
  std::lock_guard lock(shell.queue_mutex_);
  if (!shell.queue_.empty()) return G_SOURCE_CONTINUE;
  shell.drain_scheduled_ = false;
  return G_SOURCE_REMOVE;
}

void GtkShell::post(std::function<void()> work) { enqueue(std::move(work)); }

void GtkShell::request_exit(int code) {
  {
    std::lock_guard lock(queue_mutex_);
    if (exit_code_) return;
    exit_code_ = code;
  }
  // After the work posted before it, as the headless loop does.
  enqueue([] { gtk_main_quit(); });
}

int GtkShell::run() {
  gtk_main();
  std::lock_guard lock(queue_mutex_);
  ended_.store(true);
  queue_.clear();
  return exit_code_.value_or(0);
}

NativeWindow* GtkShell::native(std::string_view label) const {
  auto it = natives_.find(label);
  return it == natives_.end() ? nullptr : it->second.get();
}

base::Status GtkShell::with_native(std::string_view label, const std::function<void(NativeWindow&)>& f) {
  return on_loop<base::Status>(
      [&]() -> base::Status {
        NativeWindow* w = native(label);
        if (w == nullptr) return base::fail(fmt::format("no window labelled {}", label));
        f(*w);
        return {};
      });
}

base::Status GtkShell::create_window(const platform::WindowOptions& options) {
  VTRY(HeadlessShell::create_window(options));
  const std::string url = VTRY(HeadlessShell::current_url(options.label));
  return on_loop<base::Status>(
      [&]() -> base::Status {
        build_window(options, url);
        return {};
      });
}

void GtkShell::build_window(const platform::WindowOptions& o, const std::string& url) {
  auto owned = std::make_unique<NativeWindow>();
  NativeWindow& w = *owned;
  w.shell = this;
  w.label = o.label;
  w.origin = origin_of(url);
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w.window);
  gtk_window_set_title(win, o.title.c_str());
  gtk_window_set_role(win, o.label.c_str());
  gtk_window_set_default_size(win, o.width, o.height);
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = o.min_width;
    geometry.min_height = o.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(win, o.resizable);
  gtk_window_set_decorated(win, o.decorations);
  gtk_window_set_keep_above(win, o.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, o.skip_taskbar);
  gtk_window_set_focus_on_map(win, o.focus);
  if (o.x && o.y) {
    gtk_window_move(win, *o.x, *o.y);
  } else {
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.developer_tools);
  // Every window a page asks for reaches the shell, which refuses it with a log line.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                        "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (o.transparent) apply_transparency(w);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "create", G_CALLBACK(on_create), &w);
  g_signal_connect(w.view, "run-file-chooser", G_CALLBACK(on_file_chooser), &w);
  g_signal_connect(w.view, "permission-request", G_CALLBACK(on_permission), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "close", G_CALLBACK(on_script_close), &w);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));
  g_signal_connect(w.window, "delete-event", G_CALLBACK(on_delete), &w);
  if (o.ignores_cursor) {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(w.window, none);
    cairo_region_destroy(none);
  }
  // Realised now, so its native handle, geometry and input shape exist before it is first shown.
  gtk_widget_realize(w.window);
  // A hidden window's page loads when the window is first shown (events for it wait in the UI
  // server meanwhile): the views share one connection pool, which allows only a few connections
  // to one host, and every loaded page holds its event stream open. The main window loads at
  // once, since it shows only once its page has painted.
  if (o.visible || o.label == kMainWindow) {
    webkit_web_view_load_uri(w.view, url.c_str());
  } else {
    w.unloaded_url = url;
  }
  if (o.visible) gtk_widget_show(w.window);
  natives_[o.label] = std::move(owned);
}

void GtkShell::apply_transparency(NativeWindow& w) {
  GdkScreen* screen = gtk_widget_get_screen(w.window);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w.window, rgba);
  gtk_widget_set_app_paintable(w.window, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(w.view, &clear);
  if (!gdk_screen_is_composited(screen) && !opaque_logged_) {
    opaque_logged_ = true;
    log::info(kGtkTarget, "no compositing manager: see-through windows show opaque");
  }
}

base::Status GtkShell::show(std::string_view label) {
  VTRY(HeadlessShell::show(label));
  return with_native(label, [](NativeWindow& w) {
    if (!w.unloaded_url.empty()) webkit_web_view_load_uri(w.view, std::exchange(w.unloaded_url, {}).c_str());
    gtk_widget_show(w.window);
  });
}

base::Status GtkShell::hide(std::string_view label) {
  VTRY(HeadlessShell::hide(label));
  return with_native(label, [](NativeWindow& w) { gtk_widget_hide(w.window); });
}

base::Status GtkShell::focus(std::string_view label) {
  VTRY(HeadlessShell::focus(label));
  return with_native(label, [](NativeWindow& w) {
    if (w.no_activate) return;  // it never takes the focus
    gtk_window_present(GTK_WINDOW(w.window));
  });
}

base::Status GtkShell::unminimize(std::string_view label) {
  VTRY(HeadlessShell::unminimize(label));
  return with_native(label, [](NativeWindow& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

base::Status GtkShell::set_title(std::string_view label, std::string title) {
  VTRY(HeadlessShell::set_title(label, title));
  return with_native(label, [&](NativeWindow& w) { gtk_window_set_title(GTK_WINDOW(w.window), title.c_str()); });
}

int GtkShell::scale_of(const NativeWindow& w) const { return std::max(gtk_widget_get_scale_factor(w.window), 1); }

base::Status GtkShell::set_position(std::string_view label, int x, int y) {
  VTRY(HeadlessShell::set_position(label, x, y));
  return with_native(label, [&](NativeWindow& w) {
    const int s = scale_of(w);
    gtk_window_move(GTK_WINDOW(w.window), x / s, y / s);
  });
}

base::Status GtkShell::set_size(std::string_view label, int width, int height) {
  VTRY(HeadlessShell::set_size(label, width, height));
  return with_native(label, [&](NativeWindow& w) {
    const int s = scale_of(w);
    gtk_window_resize(GTK_WINDOW(w.window), std::max(width / s, 1), std::max(height / s, 1));
  });
}

base::Status GtkShell::set_ignore_cursor_events(std::string_view label, bool ignore) {
  VTRY(HeadlessShell::set_ignore_cursor_events(label, ignore));
  return with_native(label, [&](NativeWindow& w) {
    cairo_region_t* none = ignore ? cairo_region_create() : nullptr;
    gtk_widget_input_shape_combine_region(w.window, none);
    if (none != nullptr) cairo_region_destroy(none);
  });
}

base::Status GtkShell::set_icon(std::string_view label, platform::Image icon) {
  GdkPixbuf* pixbuf = pixbuf_of(icon);
  if (pixbuf == nullptr) return base::fail("the window icon is not a picture");
  std::unique_ptr<GdkPixbuf, GObjectUnref<GdkPixbuf>> owned(pixbuf);
  VTRY(HeadlessShell::set_icon(label, std::move(icon)));
  return with_native(label, [&](NativeWindow& w) { gtk_window_set_icon(GTK_WINDOW(w.window), owned.get()); });
}

base::Status GtkShell::set_always_on_top(std::string_view label, bool on_top) {
  VTRY(HeadlessShell::set_always_on_top(label, on_top));
  return with_native(label, [&](NativeWindow& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on_top); });
}

base::Status GtkShell::set_extended_style(std::string_view label, std::uint32_t bits) {
  VTRY(HeadlessShell::set_extended_style(label, bits));
  const bool no_activate = (bits & platform::kNoActivateStyle) != 0;
  return with_native(label, [&](NativeWindow& w) {
    w.no_activate = no_activate;
    // Neither shown nor clicked, it takes the focus from the application the user works in.
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), !no_activate);
    if (no_activate) gtk_window_set_focus_on_map(GTK_WINDOW(w.window), FALSE);
  });
}

platform::Monitor GtkShell::monitor_of(GdkMonitor* m) const {
  const int s = std::max(gdk_monitor_get_scale_factor(m), 1);
  GdkRectangle area, work;
  gdk_monitor_get_geometry(m, &area);
  gdk_monitor_get_workarea(m, &work);
  auto physical = [s](const GdkRectangle& r) {
    return platform::Rect{r.x * s, r.y * s, r.width * s, r.height * s};
  };
  return {.area = physical(area),
          .work_area = physical(work),
          .scale_factor = static_cast<double>(s),
          .primary = gdk_monitor_is_primary(m) != FALSE};
}

std::vector<platform::Monitor> GtkShell::monitors() const {
  return on_loop<std::vector<platform::Monitor>>(
      [&] {
        std::vector<platform::Monitor> out;
        GdkDisplay* display = gdk_display_get_default();
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
          out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
        }
        return out;
      });
}

std::optional<platform::Monitor> GtkShell::primary_monitor() const {
  auto all = monitors();
  if (all.empty()) return std::nullopt;
  auto marked = std::ranges::find_if(all, [](const platform::Monitor& m) { return m.primary; });
  return marked != all.end() ? *marked : all.front();
}

base::Result<platform::Point> GtkShell::cursor_position() const {
  return on_loop<base::Result<platform::Point>>(
      []() -> base::Result<platform::Point> {
        GdkDisplay* display = gdk_display_get_default();
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer == nullptr) return base::fail("the display has no pointer");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
        const int s = m != nullptr ? std::max(gdk_monitor_get_scale_factor(m), 1) : 1;
        return platform::Point{x * s, y * s};
      });
}

base::Result<std::optional<platform::Monitor>> GtkShell::current_monitor(std::string_view label) const {
  using Answer = base::Result<std::optional<platform::Monitor>>;
  return on_loop<Answer>(
      [&]() -> Answer {
        NativeWindow* w = native(label);
        if (w == nullptr) return base::fail(fmt::format("no window labelled {}", label));
        GdkDisplay* display = gdk_display_get_default();
        GdkWindow* gw = gtk_widget_get_window(w->window);
        GdkMonitor* m = gw != nullptr ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
        if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
        if (m == nullptr) return std::optional<platform::Monitor>();
        return std::optional(monitor_of(m));
      });
}

base::Result<platform::Size> GtkShell::inner_size(std::string_view label) const {
  return on_loop<base::Result<platform::Size>>(
      [&]() -> base::Result<platform::Size> {
        NativeWindow* w = native(label);
        if (w == nullptr) return base::fail(fmt::format("no window labelled {}", label));
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
        const int s = scale_of(*w);
        return platform::Size{width * s, height * s};
      });
}

base::Result<platform::Size> GtkShell::outer_size(std::string_view label) const {
  const platform::Size inner = VTRY(inner_size(label));
  return on_loop<base::Result<platform::Size>>(
      [&]() -> base::Result<platform::Size> {
        NativeWindow* w = native(label);
        if (w == nullptr) return base::fail(fmt::format("no window labelled {}", label));
        GdkWindow* gw = gtk_widget_get_window(w->window);
        if (gw == nullptr || !gtk_widget_get_visible(w->window)) return inner;  // no frame until shown
        GdkRectangle frame;
        gdk_window_get_frame_extents(gw, &frame);
        const int s = scale_of(*w);
        return platform::Size{std::max(frame.width * s, inner.width), std::max(frame.height * s, inner.height)};
      });
}

base::Result<platform::Point> GtkShell::outer_position(std::string_view label) const {
  return on_loop<base::Result<platform::Point>>(
      [&]() -> base::Result<platform::Point> {
        NativeWindow* w = native(label);
        if (w == nullptr) return base::fail(fmt::format("no window labelled {}", label));
        int x = 0, y = 0;
        gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
        const int s = scale_of(*w);
        return platform::Point{x * s, y * s};
      });
}

base::Status GtkShell::navigate(std::string_view label, std::string_view path) {
  VTRY(HeadlessShell::navigate(label, path));
  const std::string url = VTRY(HeadlessShell::current_url(label));
  return with_native(label, [&](NativeWindow& w) {
    if (w.unloaded_url.empty()) {
      webkit_web_view_load_uri(w.view, url.c_str());
    } else {
      w.unloaded_url = url;
    }
  });
}

base::Status GtkShell::close(std::string_view label) {
  VTRY(HeadlessShell::close(label));
  return with_native(label, [&](NativeWindow& w) {
    auto it = natives_.find(w.label);
    std::unique_ptr<NativeWindow> gone = std::move(it->second);
    natives_.erase(it);
    if (gone->paint_probe != 0) g_source_remove(gone->paint_probe);
    gtk_widget_destroy(gone->window);
  });
}

void GtkShell::page_painted(NativeWindow& w) {
  w.painted = true;
  log::info(kGtkTarget, "window painted", {log::text("window", w.label)});
  trigger(kPaintedEvent, nlohmann::json{{"label", w.label}});
}

void GtkShell::refuse(NativeWindow& w, std::string_view what, std::string_view uri) {
  std::vector<log::Field> fields{log::text("window", w.label)};
  // The address's origin only: a page's query may carry what the log must not.
  if (!uri.empty()) fields.push_back(log::text("target", origin_of(uri)));
  log::emit(log::Level::Warn, kGtkTarget, what, std::span<const log::Field>(fields));
}

bool GtkShell::policy(NativeWindow& w, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string target = uri != nullptr ? uri : "";
      // Its own pages, blank frames and the captcha's frame (which the page's policy admits).
      if (origin_of(target) == w.origin || target.starts_with("about:") || origin_of(target) == captcha_origin()) {
        return false;
      }
      webkit_policy_decision_ignore(decision);
      refuse(w, "navigation away from the program's pages refused", target);
      // A link the user followed opens where links open.
      if (openable_elsewhere(target) && options_.opener &&
          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        (void)options_.opener->open_url(target);
      }
      return true;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      webkit_policy_decision_ignore(decision);
      refuse(w, "new window refused", uri != nullptr ? uri : "");
      return true;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_mime_type_supported(response)) return false;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      webkit_policy_decision_ignore(decision);
      refuse(w, "download refused", uri != nullptr ? uri : "");
      return true;
    }
    default: return false;
  }
}

void GtkShell::web_process_ended(NativeWindow& w) {
  log::warn(kGtkTarget, "a window's web process ended", {log::text("window", w.label)});
}

WebKitWebView* GtkShell::automation_view() {
  NativeWindow* main = native(kMainWindow);
  return main != nullptr ? main->view : nullptr;
}

base::Result<std::string> GtkShell::tray_icon_name(const platform::Image& image) {
  GdkPixbuf* pixbuf = pixbuf_of(image);
  if (pixbuf == nullptr) return base::fail("the tray picture is not a picture");
  std::unique_ptr<GdkPixbuf, GObjectUnref<GdkPixbuf>> owned(pixbuf);
  // Named after its pixels, so the panel never shows a stale file under a reused name.
  const std::string name =
      "vantlecor-tray-" +
      base::sha256_hex(std::string_view(reinterpret_cast<const char*>(image.rgba.data()), image.rgba.size()))
          .substr(0, 16);
  const std::filesystem::path file = options_.icon_dir / (name + ".png");
  if (!std::filesystem::exists(file)) {
    GError* error = nullptr;
    if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr)) {
      std::string why = error != nullptr ? error->message : "unknown";
      g_clear_error(&error);
      return base::fail(fmt::format("the tray picture could not be written: {}", why));
    }
  }
  return name;
}

void GtkShell::rebuild_tray_menu() {
  auto model = tray();
  if (!model || tray_menu_ == nullptr) return;
  for (const platform::TrayMenuItem& item : model->menu) {
    GtkWidget* widget = item.separator ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
    if (!item.separator) {
      g_object_set_data_full(G_OBJECT(widget), "vantlecor-id", g_strdup(item.id.c_str()), g_free);
      gtk_widget_set_sensitive(widget, item.enabled);
      g_signal_connect(widget, "activate", G_CALLBACK(on_tray_item), this);
      tray_items_[item.id] = widget;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray_menu_), widget);
    gtk_widget_show(widget);
  }
}

base::Status GtkShell::create_tray(platform::TrayModel model, platform::TrayCallbacks callbacks) {
  const platform::Image image = model.image;
  const std::string tooltip = model.tooltip;
  VTRY(HeadlessShell::create_tray(std::move(model), std::move(callbacks)));
  return on_loop<base::Status>(
      [&]() -> base::Status {
        const std::string icon = VTRY(tray_icon_name(image));
        if (indicator_ == nullptr) {
          indicator_ = app_indicator_new_with_path(std::string(kIdentifier).c_str(), icon.c_str(),
                                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                   options_.icon_dir.c_str());
          app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
          watcher_watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            on_watcher_appeared, on_watcher_vanished, this, nullptr);
        } else {
          app_indicator_set_icon_full(indicator_, icon.c_str(), tooltip.c_str());
        }
        app_indicator_set_title(indicator_, tooltip.c_str());
        tray_items_.clear();
        tray_menu_ = gtk_menu_new();
        rebuild_tray_menu();
        app_indicator_set_menu(indicator_, GTK_MENU(tray_menu_));
        return {};
      });
}

void GtkShell::watcher_present(bool present) {
  if (present) {
    log::info(kGtkTarget, "tray item registered with the panel's watcher");
    watcher_missing_logged_ = false;
    return;
  }
  if (watcher_missing_logged_) return;
  watcher_missing_logged_ = true;
  log::warn(kGtkTarget, "no StatusNotifierWatcher on the session bus; the tray item is not shown until one comes");
}

void GtkShell::tray_item_chosen(const std::string& id) {
  if (auto chosen = choose_tray_item(id); !chosen) {
    log::warn(kGtkTarget, "tray menu choice not carried out", {log::text("error", chosen.error().chain())});
  }
}

base::Status GtkShell::set_tray_tooltip(std::string tooltip) {
  VTRY(HeadlessShell::set_tray_tooltip(tooltip));
  return on_loop<base::Status>(
      [&]() -> base::Status {
        if (indicator_ != nullptr) app_indicator_set_title(indicator_, tooltip.c_str());
        return {};
      });
}

base::Status GtkShell::set_tray_image(platform::Image image) {
  const platform::Image copy = image;
  VTRY(HeadlessShell::set_tray_image(std::move(image)));
  return on_loop<base::Status>(
      [&]() -> base::Status {
        if (indicator_ == nullptr) return {};
        const std::string icon = VTRY(tray_icon_name(copy));
        auto model = tray();
        app_indicator_set_icon_full(indicator_, icon.c_str(), model ? model->tooltip.c_str() : "");
        return {};
      });
}

base::Status GtkShell::set_tray_item_text(std::string_view item_id, std::string text) {
  VTRY(HeadlessShell::set_tray_item_text(item_id, text));
  return on_loop<base::Status>(
      [&]() -> base::Status {
        if (auto it = tray_items_.find(item_id); it != tray_items_.end()) {
          gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
        }
        return {};
      });
}

base::Status GtkShell::set_tray_item_enabled(std::string_view item_id, bool enabled) {
  VTRY(HeadlessShell::set_tray_item_enabled(item_id, enabled));
  return on_loop<base::Status>(
      [&]() -> base::Status {
        if (auto it = tray_items_.find(item_id); it != tray_items_.end()) gtk_widget_set_sensitive(it->second, enabled);
        return {};
      });
}

base::Result<std::unique_ptr<HeadlessShell>> make_gtk_shell(PageHost& pages, GtkShellOptions options) {
  gtk_disable_setlocale();  // the program's number and text handling stay in the C locale
  if (!gtk_init_check(nullptr, nullptr)) return base::fail("GTK could not open the display");
  // GDK's own handler ends the process on an X error it did not trap; ours records it instead.
  platform::x11_record_errors();
  auto shell = std::make_unique<GtkShell>(pages, std::move(options));
  VTRY(shell->start());
  return std::unique_ptr<HeadlessShell>(std::move(shell));
}

}  // namespace vantlecor::shell
