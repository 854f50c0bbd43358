// Desktop notifications against a small fake notification service registered on the private
// session bus that scripts/with-session-bus starts. (GLib: kept out of unity batches.)
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/desktop_notifier.h"
#include "shell/headless_shell.h"
#include "shell/icons.h"
#include "support/label_pages.h"

namespace vantlecor::shell {
namespace {

constexpr const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    "</method></interface></node>";

struct ReceivedNotification {
  std::string app_name, summary, body;
  int image_width = 0, image_height = 0;
  std::size_t image_bytes = 0;
};

// Owns org.freedesktop.Notifications on its own connection and answers Notify from a thread
// running its own main context. Received notifications are guarded by `mutex`.
class FakeNotificationService {
 public:
  FakeNotificationService() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { run(); });
    std::unique_lock wait(mutex);
    started_.wait(wait, [this] { return started_flag_; });
  }
  ~FakeNotificationService() {
    g_main_loop_quit(loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool owns_name() const { return owns_name_; }
  std::vector<ReceivedNotification> received() {
    std::lock_guard lock(mutex);
    return received_;
  }

  std::mutex mutex;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeNotificationService*>(self_ptr);
    if (g_strcmp0(method, "Notify") != 0) return;
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    ReceivedNotification n{app, summary, body};
    if (GVariant* image = g_variant_lookup_value(hints, "image-data", G_VARIANT_TYPE("(iiibiiay)"))) {
      gint32 w = 0, h = 0, stride = 0, bits = 0, channels = 0;
      gboolean alpha = FALSE;
      GVariant* data = nullptr;
      g_variant_get(image, "(iiibii@ay)", &w, &h, &stride, &alpha, &bits, &channels, &data);
      n.image_width = w;
      n.image_height = h;
      n.image_bytes = g_variant_get_size(data);
      g_variant_unref(data);
      g_variant_unref(image);
    }
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    {
      std::lock_guard lock(self->mutex);
      self->received_.push_back(std::move(n));
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
  }

  void run() {
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    guint object = 0;
    if (bus != nullptr && info != nullptr) {
      object = g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                                 this, nullptr, nullptr);
      GVariant* reply =
          g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply != nullptr) {
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        owns_name_ = result == 1;  // primary owner
        g_variant_unref(reply);
      }
    }
    {
      std::lock_guard lock(mutex);
      started_flag_ = true;
    }
    started_.notify_all();
    g_main_loop_run(loop_);
    if (object != 0) g_dbus_connection_unregister_object(bus, object);
    if (info != nullptr) g_dbus_node_info_unref(info);
    if (bus != nullptr) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context_);
  }

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::condition_variable started_;
  bool started_flag_ = false;
  bool owns_name_ = false;
  std::vector<ReceivedNotification> received_;
};

bool session_bus_present() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && address[0] != '\0';
}

using NotifierPages = test::LabelPages;

class DesktopNotifications : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_bus_present()) {
      if (std::getenv("VANTLECOR_IN_SESSION_BUS") != nullptr) FAIL() << "the private session bus has no address";
      GTEST_SKIP() << "no session bus (run under scripts/with-session-bus)";
    }
  }
};

TEST_F(DesktopNotifications, WithoutTheServiceTheModelKeepsItAndNotifyFails) {
  NotifierPages pages;
  HeadlessShell shell(pages, {}, make_session_bus_notifier("Vantlecor Desktop", default_window_icon()));
  auto shown = shell.notify({"Vantlecor is still running", "body"});
  ASSERT_FALSE(shown);
  EXPECT_TRUE(shown.error().message.starts_with("notification service did not take the notification: "))
      << shown.error().message;
  ASSERT_EQ(shell.notifications().size(), 1u);
  EXPECT_EQ(shell.notifications()[0].title, "Vantlecor is still running");
}

TEST_F(DesktopNotifications, TheServiceReceivesTheNameTextsAndIcon) {
  FakeNotificationService service;
  ASSERT_TRUE(service.owns_name());
  NotifierPages pages;
  HeadlessShell shell(pages, {}, make_session_bus_notifier("Vantlecor Desktop", default_window_icon()));
  ASSERT_TRUE(shell.notify({"Vantlecor is still running", "Vantlecor keeps watching from the system tray."}));
  auto received = service.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].app_name, "Vantlecor Desktop");
  EXPECT_EQ(received[0].summary, "Vantlecor is still running");
  EXPECT_EQ(received[0].body, "Vantlecor keeps watching from the system tray.");
  EXPECT_EQ(received[0].image_width, 512);
  EXPECT_EQ(received[0].image_height, 512);
  EXPECT_EQ(received[0].image_bytes, 512u * 512u * 4u);
  EXPECT_EQ(shell.notifications().size(), 1u);
}

}  // namespace
}  // namespace vantlecor::shell
