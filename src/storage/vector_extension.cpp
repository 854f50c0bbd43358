#include "storage/vector_extension.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include <sqlite3.h>

#include "base/log.h"
#include "platform/child_process.h"
#include "storage/database.h"

namespace vantlecor::storage {

namespace {
constexpr const char* kInitSymbol = "sqlite3_vec_init";

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}
}  // namespace

std::filesystem::path vector_extension_path(const std::optional<std::filesystem::path>& settings_path) {
  if (const char* env = std::getenv("VANTLECOR_VEC0_PATH"); env != nullptr && *env != '\0') return env;
  std::filesystem::path beside;
  if (auto exe = platform::current_exe()) beside = (exe->parent_path() / kBesideProgramPath).lexically_normal();
  if (!beside.empty() && is_file(beside)) return beside;
  if (settings_path && !settings_path->empty() && is_file(*settings_path)) return *settings_path;
  return beside.empty() ? std::filesystem::path(kBesideProgramPath) : beside;
}

base::Status register_vector_extension(const std::optional<std::filesystem::path>& settings_path) {
  static std::once_flag once;
  static base::Status outcome;
  storage_configure_library();
  std::call_once(once, [&settings_path] {
    const std::filesystem::path path = vector_extension_path(settings_path);
    // Kept loaded for the life of the process: every later connection calls into it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      outcome = base::fail(base::Error::wrap("failed to load the vector extension at " + path.string(),
                                             base::Error(why != nullptr ? why : "unknown error")));
      log::error(kStorageTarget, "failed to load the vector extension", {log::text("error", outcome.error().chain())});
      return;
    }
    void* init = dlsym(handle, kInitSymbol);
    if (init == nullptr) {
      outcome = base::fail("the vector extension at " + path.string() + " has no entry point");
      log::error(kStorageTarget, "failed to load the vector extension", {log::text("error", outcome.error().chain())});
      return;
    }
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(init));
    log::info(kStorageTarget, "sqlite-vec extension registered via sqlite3_auto_extension",
              {log::text("path", path.string())});
  });
  return outcome;
}

}  // namespace vantlecor::storage
