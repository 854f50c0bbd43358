#include "platform/instance_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/task.h"
#include "platform/paths.h"

namespace vantlecor::platform {

namespace {

constexpr std::string_view kTarget = "vantlecor_desktop_lib::platform::instance_lock";
constexpr std::size_t kMaxMessage = 1 << 20;
// A launch's whole message must arrive within this; a few launches are read at once.
constexpr auto kMessageDeadline = std::chrono::seconds(2);
constexpr std::size_t kMaxConnections = 16;
// How long a later launch waits on the running instance before giving up (without taking over).
constexpr time_t kSenderLimitSeconds = 5;

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

base::Result<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = path.string();
  if (p.size() >= sizeof addr.sun_path) return base::fail(fmt::format("instance socket path too long: {}", p));
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

enum class HandOver { Delivered, NobodyListens, Refused };

// Sends our launch to the running instance. Only a socket nobody listens on (connection
// refused, or no socket file) counts as left behind; any other failure leaves it alone.
HandOver hand_over(const sockaddr_un& addr, const SecondLaunch& mine) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return HandOver::Refused;
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    if (err == ECONNREFUSED || err == ENOENT) return HandOver::NobodyListens;
    log::warn(kTarget, "running instance not reachable", {log::text("error", std::strerror(err))});
    return HandOver::Refused;
  }
  const std::string message = base::compact(nlohmann::json{{"args", mine.args}, {"cwd", mine.cwd}});
  if (message.size() > kMaxMessage) {
    log::warn(kTarget, "launch arguments too large to hand to the running instance; not sent",
              {log::display("bytes", message.size())});
    return HandOver::Refused;
  }
  timeval limit{kSenderLimitSeconds, 0};
  ::setsockopt(fd.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  ::setsockopt(fd.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  if (!write_all(fd.fd, message)) {
    log::warn(kTarget, "launch arguments not delivered to the running instance",
              {log::text("error", std::strerror(errno))});
    return HandOver::Refused;
  }
  ::shutdown(fd.fd, SHUT_WR);
  char buf[16];
  ssize_t n;
  while ((n = ::recv(fd.fd, buf, sizeof buf, 0)) > 0) {
  }  // the running instance closes once it has read everything
  if (n < 0) {
    log::warn(kTarget, "running instance did not confirm the launch", {log::text("error", std::strerror(errno))});
  }
  return HandOver::Delivered;
}

// Serves the socket on the lock's own thread. Launches are read side by side, each with its
// own deadline, so a sender that trickles bytes delays nobody else. Only that thread touches
// the listener and the connections.
class UnixInstanceLock final : public InstanceLock {
 public:
  UnixInstanceLock(std::filesystem::path path, Fd listener, Handler handler)
      : path_(std::move(path)), listener_(std::move(listener)), handler_(std::move(handler)) {
    task_ = base::OwnedTask("instance-lock", [this](std::stop_token stop) { serve(stop); });
  }
  ~UnixInstanceLock() override {
    task_.stop();
    listener_.reset();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }

 private:
  struct Connection {
    Fd fd;
    std::string data;
    std::chrono::steady_clock::time_point deadline;
  };

  void serve(std::stop_token stop) {
    std::vector<Connection> open;
    while (!stop.stop_requested()) {
      std::vector<pollfd> polled{{listener_.fd, static_cast<short>(open.size() < kMaxConnections ? POLLIN : 0), 0}};
      for (const Connection& c : open) polled.push_back({c.fd.fd, POLLIN, 0});
      ::poll(polled.data(), polled.size(), 200);
      const auto now = std::chrono::steady_clock::now();
      std::vector<Connection> still;
      for (std::size_t i = 0; i < open.size(); ++i) {
        Connection& c = open[i];
        const bool readable = (polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (readable && !read_some(c)) continue;  // finished or dropped
        if (now >= c.deadline) {
          log::warn(kTarget, "second launch message not complete in time; ignored");
          continue;
        }
        still.push_back(std::move(c));
      }
      open = std::move(still);
      if ((polled[0].revents & POLLIN) != 0) {
        Fd client(::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (client.fd >= 0 && same_user(client.fd)) {
          open.push_back({std::move(client), {}, now + kMessageDeadline});
        }
      }
    }
  }

  static bool same_user(int fd) {
    // Only launches by the same user may hand over arguments.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      log::warn(kTarget, "second launch from another user refused");
      return false;
    }
    return true;
  }

  // Reads what has arrived; false once the connection is done with (message handled or refused).
  bool read_some(Connection& c) {
    char buf[4096];
    for (;;) {
      ssize_t n = ::recv(c.fd.fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0) return false;
      if (n == 0) break;
      c.data.append(buf, static_cast<std::size_t>(n));
      if (c.data.size() > kMaxMessage) {
        log::warn(kTarget, "second launch message too large; ignored");
        return false;
      }
    }
    deliver(c.data);
    return false;
  }

  void deliver(const std::string& data) {
    auto msg = base::parse_json(data);
    if (!msg) {
      log::warn(kTarget, "unreadable second launch message ignored", {log::text("error", msg.error().message)});
      return;
    }
    SecondLaunch launch;
    try {
      msg->at("args").get_to(launch.args);
      msg->at("cwd").get_to(launch.cwd);
    } catch (const std::exception& e) {
      log::warn(kTarget, "unreadable second launch message ignored", {log::text("error", e.what())});
      return;
    }
    if (handler_) handler_(std::move(launch));
  }

  std::filesystem::path path_;
  Fd listener_;
  Handler handler_;
  base::OwnedTask task_;
};

}  // namespace

base::Result<std::unique_ptr<InstanceLock>> InstanceLock::acquire(const std::filesystem::path& socket_path,
                                                                  const SecondLaunch& mine, Handler handler) {
  sockaddr_un addr = VTRY(address_of(socket_path));
  for (int attempt = 0; attempt < 3; ++attempt) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return base::fail(base::Error::wrap("instance socket", base::os_error(errno)));
    if (::bind(fd.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      if (::listen(fd.fd, 8) != 0)
        return base::fail(base::Error::wrap("instance socket listen", base::os_error(errno)));
      return std::unique_ptr<InstanceLock>(new UnixInstanceLock(socket_path, std::move(fd), std::move(handler)));
    }
    if (errno != EADDRINUSE) return base::fail(base::Error::wrap("instance socket bind", base::os_error(errno)));
    // Handed over, or an instance runs that could not take this launch: this launch ends.
    if (hand_over(addr, mine) != HandOver::NobodyListens) return std::unique_ptr<InstanceLock>();
    // Nobody listens: a socket left behind by an instance that ended abruptly.
    ::unlink(socket_path.c_str());
  }
  return base::fail(fmt::format("instance socket {} is busy", socket_path.string()));
}

namespace {

// A folder of this user that no one else can enter; links are not followed.
bool private_folder(const std::filesystem::path& dir) {
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// Without a runtime folder: a private folder under /tmp with a name no one can guess, made
// once and recorded in the data root so later launches find the same one. A predictable
// shared name would let another account take it first.
base::Result<std::filesystem::path> private_temp_folder(std::string_view identifier) {
  const auto data_root = VTRY(app_data_dir());
  const auto record = data_root / kRuntimeFolderRecord;
  if (auto recorded = base::read_file(record)) {
    std::filesystem::path dir(*recorded);
    if (dir.is_absolute() && private_folder(dir)) return dir;
  }
  std::error_code ec;
  std::filesystem::create_directories(data_root, ec);
  if (ec) return base::fail(fmt::format("create {}: {}", data_root.string(), ec.message()));
  std::string pattern = fmt::format("/tmp/{}-XXXXXX", identifier);
  if (::mkdtemp(pattern.data()) == nullptr) {
    return base::fail(base::Error::wrap("create a private folder under /tmp", base::os_error(errno)));
  }
  VTRY(base::write_file_atomic(record, pattern,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write));
  return std::filesystem::path(pattern);
}

}  // namespace

base::Result<std::filesystem::path> default_instance_socket(std::string_view identifier) {
  std::filesystem::path dir;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    dir = std::filesystem::path(runtime) / std::string(identifier);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::fail(base::Error::wrap(fmt::format("create {}", dir.string()), base::os_error(errno)));
    }
  } else {
    dir = VTRY(private_temp_folder(identifier));
  }
  // The folder must be ours and private, or another user could stand in for the instance.
  if (!private_folder(dir)) {
    return base::fail(fmt::format("instance folder {} is not a private folder of this user", dir.string()));
  }
  return dir / "instance.sock";
}

}  // namespace vantlecor::platform
