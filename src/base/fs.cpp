#include "base/fs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/random.h"

namespace vantlecor::base {

namespace fs = std::filesystem;

Error os_error(int errno_value) {
  std::string kind(kIo);
  if (errno_value == ENOENT || errno_value == ENOTDIR) kind = kNotFound;
  if (errno_value == EACCES || errno_value == EPERM) kind = kPermissionDenied;
  return Error(std::strerror(errno_value), std::move(kind));
}

namespace {

// One mutex per target path, kept for the life of the process (one entry per file we own).
std::mutex& path_mutex(const fs::path& path) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> mutexes;
  std::error_code ec;
  fs::path key = fs::absolute(path, ec);
  if (ec) key = path;
  std::lock_guard lock(guard);
  auto& slot = mutexes[key.lexically_normal().string()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the close error (a late write error can surface here).
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status sync_dir(const fs::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error(errno));
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  return {};
}

Status write_temp(const fs::path& temp, std::string_view bytes, mode_t mode, bool exact_mode) {
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (fd.get() < 0) return fail(os_error(errno));
  if (exact_mode && ::fchmod(fd.get(), mode) != 0) return fail(os_error(errno));
  VTRY(write_all(fd.get(), bytes));
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  if (fd.close() != 0) return fail(os_error(errno));
  return {};
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view bytes, std::optional<fs::perms> perms) {
  std::lock_guard serial(path_mutex(path));

  mode_t mode = 0644;
  bool exact_mode = false;
  if (perms) {
    mode = static_cast<mode_t>(*perms & fs::perms::mask);
    exact_mode = true;
  } else if (struct stat st{}; ::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    exact_mode = true;
  }

  const auto suffix = VTRY(random_hex(6));
  const fs::path dir = path.parent_path();
  const fs::path temp = dir / ("." + path.filename().string() + ".tmp-" + suffix);

  if (auto written = write_temp(temp, bytes, mode, exact_mode); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(os_error(err));
  }
  // The new name must reach the disk too, or a crash could bring back the old file.
  return sync_dir(dir);
}

namespace {

Result<std::string> read_open_file(int fd) {
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return fail(os_error(EISDIR));
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// A link met on the way is a refusal, not a missing file.
Error beneath_error(int errno_value) {
  if (errno_value == ELOOP || errno_value == EXDEV) return os_error(EACCES);
  return os_error(errno_value);
}

// Opens `relative` below the open folder `dirfd` one component at a time, never following a
// link (for kernels without openat2).
int open_beneath_by_component(int dirfd, const fs::path& relative) {
  int current = ::dup(dirfd);
  auto it = relative.begin();
  while (current >= 0 && it != relative.end()) {
    const fs::path part = *it;
    const bool last = ++it == relative.end();
    const int flags = O_CLOEXEC | O_NOFOLLOW | (last ? O_RDONLY | O_NOCTTY | O_NONBLOCK : O_PATH | O_DIRECTORY);
    const int next = ::openat(current, part.c_str(), flags);
    const int err = errno;
    ::close(current);
    errno = err;
    current = next;
  }
  return current;
}

}  // namespace

Result<std::uint64_t> free_bytes_for_user(const fs::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return fail(os_error(errno));
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

Result<std::string> read_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error(errno));
  return read_open_file(fd.get());
}

Result<fs::path> free_aside_name(const fs::path& path, std::string_view label) {
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const std::string base_name =
      fmt::format("{}.{}-{:%Y%m%dT%H%M%SZ}", path.filename().string(), label, fmt::gmtime(now));
  for (int attempt = 1; attempt < 100; ++attempt) {
    const fs::path aside = path.parent_path() / (attempt == 1 ? base_name : fmt::format("{}-{}", base_name, attempt));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(aside, ec))) return aside;
  }
  return fail("too many files kept aside already");
}

Result<fs::path> keep_aside(const fs::path& path, std::string_view label) {
  const fs::path aside = VTRY(free_aside_name(path, label));
  if (::rename(path.c_str(), aside.c_str()) != 0) return fail(os_error(errno));
  return aside;
}

Status make_tree_private(const fs::path& root) {
  auto tighten = [](const fs::path& p) -> Status {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
      return errno == ENOENT ? Status{} : fail(Error::wrap(p.string(), os_error(errno)));
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return {};
    if ((st.st_mode & 077) == 0) return {};
    if (::chmod(p.c_str(), st.st_mode & 0700) != 0) return fail(Error::wrap(p.string(), os_error(errno)));
    return {};
  };
  VTRY(tighten(root));
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec)
    return ec == std::errc::no_such_file_or_directory ? Status{}
                                                      : fail(Error::wrap(root.string(), Error(ec.message())));
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail(Error::wrap(root.string(), Error(ec.message())));
    VTRY(tighten(it->path()));
  }
  return {};
}

Result<std::string> read_file_beneath(const fs::path& root, const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return fail(os_error(EACCES));
  for (const auto& part : relative) {
    if (part.empty() || part == "." || part == "..") return fail(os_error(EACCES));
  }
  Fd dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(os_error(errno));
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int opened = static_cast<int>(::syscall(SYS_openat2, dir.get(), relative.c_str(), &how, sizeof how));
  if (opened < 0 && (errno == ENOSYS || errno == EPERM)) opened = open_beneath_by_component(dir.get(), relative);
  if (opened < 0) return fail(beneath_error(errno));
  Fd file(opened);
  // The type is checked on what was opened, not on the name.
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(os_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(os_error(EACCES));
  return read_open_file(file.get());
}

}  // namespace vantlecor::base
