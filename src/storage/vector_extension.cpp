#include "storage/vector_extension.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include <sqlite3.h>

#include "base/log.h"
#include "storage/database.h"

namespace vantlecor::storage {

namespace {
constexpr const char* kInstalledPath = "scripts/npm/sqlite-vec/node_modules/sqlite-vec-linux-x64/vec0.so";
constexpr const char* kInitSymbol = "sqlite3_vec_init";
}  // namespace

std::filesystem::path vector_extension_path() {
  if (const char* env = std::getenv("VANTLECOR_VEC0_PATH"); env != nullptr && *env != '\0') return env;
  return std::filesystem::path(VANTLECOR_SOURCE_DIR) / kInstalledPath;
}

base::Status register_vector_extension() {
  static std::once_flag once;
  static base::Status outcome;
  std::call_once(once, [] {
    const std::filesystem::path path = vector_extension_path();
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
    log::info(kStorageTarget, "sqlite-vec extension registered via sqlite3_auto_extension");
  });
  return outcome;
}

}  // namespace vantlecor::storage
