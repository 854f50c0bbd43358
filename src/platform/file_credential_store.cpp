#include "platform/file_credential_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/hash.h"

namespace vantlecor::platform {
namespace {

namespace fs = std::filesystem;

base::Error store_error(std::string_view what, const base::Error& cause) {
  return base::Error(fmt::format("credential file store: {}: {}", what, cause.message));
}

// Entry files are named by a digest of (service, name): fixed length, no separators, and no
// account names (e-mail addresses) visible in a directory listing.
std::string entry_file_name(std::string_view service, std::string_view name) {
  std::string key;
  key.reserve(service.size() + name.size() + 1);
  key.append(service).push_back('\0');
  key.append(name);
  return base::sha256_hex(key) + ".secret";
}

class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(fs::path dir) : dir_(std::move(dir)) {}

  base::Result<std::optional<SecretBytes>> get(std::string_view service, std::string_view name) override {
    std::lock_guard lock(mutex_);
    auto content = base::read_file(dir_ / entry_file_name(service, name));
    if (!content) {
      if (content.error().is(base::kNotFound)) return std::optional<SecretBytes>{};
      return std::unexpected(store_error("read entry", content.error()));
    }
    return std::optional<SecretBytes>(SecretBytes(content->begin(), content->end()));
  }

  base::Status set(std::string_view service, std::string_view name, std::span<const std::uint8_t> secret) override {
    std::lock_guard lock(mutex_);
    VTRY(ensure_dir());
    const std::string_view bytes(reinterpret_cast<const char*>(secret.data()), secret.size());
    auto written = base::write_file_atomic(dir_ / entry_file_name(service, name), bytes,
                                           fs::perms::owner_read | fs::perms::owner_write);
    if (!written) return std::unexpected(store_error("write entry", written.error()));
    return {};
  }

  base::Result<bool> remove(std::string_view service, std::string_view name) override {
    std::lock_guard lock(mutex_);
    const fs::path path = dir_ / entry_file_name(service, name);
    if (::unlink(path.c_str()) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      return std::unexpected(store_error("remove entry", base::os_error(errno)));
    }
    return true;
  }

  std::string_view backend_name() const override { return "file"; }

 private:
  // The folder is created on first write and always kept private to the user.
  base::Status ensure_dir() {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return base::fail(fmt::format("credential file store: create folder: {}", ec.message()));
    struct stat st {};
    if (::lstat(dir_.c_str(), &st) != 0) return std::unexpected(store_error("inspect folder", base::os_error(errno)));
    if (!S_ISDIR(st.st_mode)) return base::fail("credential file store: the folder path is not a folder");
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir_.c_str(), 0700) != 0)
      return std::unexpected(store_error("restrict folder", base::os_error(errno)));
    return {};
  }

  fs::path dir_;
  std::mutex mutex_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_file_credential_store(fs::path dir) {
  return std::make_shared<FileCredentialStore>(std::move(dir));
}

}  // namespace vantlecor::platform
