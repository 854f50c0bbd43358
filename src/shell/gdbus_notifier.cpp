// The session-bus notifier (GLib's GDBus); kept out of unity batches for GLib's macros.
#include <gio/gio.h>

#include <cstdlib>

#include "shell/desktop_notifier.h"

namespace vantlecor::shell {

namespace {

constexpr int kNotifyTimeoutMs = 5000;

// GLib's error as our error, freeing it.
base::Error gdbus_error(const char* step, GError* error) {
  base::Error out(std::string(step) + ": " + (error != nullptr ? error->message : "unknown error"));
  if (error != nullptr) g_error_free(error);
  return out;
}

// Only the connection is shared; GDBus connections are safe to use from any thread.
class SessionBusNotifier final : public DesktopNotifier {
 public:
  SessionBusNotifier(std::string app_name, const platform::Image& icon) : app_name_(std::move(app_name)), icon_(icon) {}

  base::Status send(const platform::Notification& n) override {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || address[0] == '\0') return base::fail("no session bus to reach the notification service");
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return base::fail(gdbus_error("session bus unavailable", error));

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (icon_.width > 0 && icon_.height > 0) {
      GVariant* pixels = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_.rgba.data(), icon_.rgba.size(), 1);
      g_variant_builder_add(
          &hints, "{sv}", "image-data",
          g_variant_new("(iiibii@ay)", icon_.width, icon_.height, icon_.width * 4, TRUE, 8, 4, pixels));
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", n.title.c_str(), n.body.c_str(),
                                   &actions, &hints, -1);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) return base::fail(gdbus_error("notification service did not take the notification", error));
    g_variant_unref(reply);
    return {};
  }

 private:
  const std::string app_name_;
  const platform::Image icon_;
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_session_bus_notifier(std::string app_name, const platform::Image& icon) {
  return std::make_unique<SessionBusNotifier>(std::move(app_name), icon);
}

}  // namespace vantlecor::shell
