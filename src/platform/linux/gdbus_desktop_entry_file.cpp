// GLib's key-file reader for desktop entries (kept apart from unity batches: GLib's macros).
#include <glib.h>

#include <memory>

#include "platform/linux/desktop_entries.h"

namespace vantlecor::platform::linux_backend {

namespace {

constexpr const char* kDesktopGroup = "Desktop Entry";

struct KeyFileFree {
  void operator()(GKeyFile* f) const { g_key_file_free(f); }
};

std::optional<std::string> key_file_text(GKeyFile* file, const char* key, bool localised) {
  GError* error = nullptr;
  gchar* value = localised ? g_key_file_get_locale_string(file, kDesktopGroup, key, nullptr, &error)
                           : g_key_file_get_string(file, kDesktopGroup, key, &error);
  if (error != nullptr) g_error_free(error);
  if (value == nullptr) return std::nullopt;
  std::string out(value);
  g_free(value);
  return out;
}

bool key_file_flag(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kDesktopGroup, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return value != FALSE;
}

}  // namespace

base::Result<DesktopEntryFields> read_desktop_entry(const std::filesystem::path& path) {
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  GError* error = nullptr;
  if (g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, &error) == FALSE) {
    std::string message = error != nullptr ? error->message : "unreadable";
    if (error != nullptr) g_error_free(error);
    return base::fail(std::move(message));
  }
  if (g_key_file_has_group(file.get(), kDesktopGroup) == FALSE) return base::fail("no [Desktop Entry] group");
  DesktopEntryFields fields;
  fields.type = key_file_text(file.get(), "Type", false);
  fields.name = key_file_text(file.get(), "Name", true);
  fields.exec = key_file_text(file.get(), "Exec", false);
  fields.try_exec = key_file_text(file.get(), "TryExec", false);
  fields.no_display = key_file_flag(file.get(), "NoDisplay");
  fields.hidden = key_file_flag(file.get(), "Hidden");
  return fields;
}

}  // namespace vantlecor::platform::linux_backend
