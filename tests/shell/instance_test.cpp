#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "lib/deep_link.h"
#include "lib/second_launch.h"
#include "platform/instance_lock.h"

namespace vantlecor::platform {
namespace {

namespace fs = std::filesystem;

struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<SecondLaunch> launches;
  bool wait_for(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return launches.size() >= n; });
  }
};

TEST(InstanceLock, LaterLaunchesHandTheirArgumentsToTheRunningOne) {
  fs::path dir = fs::temp_directory_path() / ("vantlecor-lock-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path socket = dir / "instance.sock";
  // A socket file left behind by an instance that ended abruptly does not block the next one.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  Received received;
  auto first = InstanceLock::acquire(socket, {{"/bin/app"}, "/"}, [&](SecondLaunch l) {
    std::lock_guard lock(received.m);
    received.launches.push_back(std::move(l));
    received.cv.notify_all();
  });
  ASSERT_TRUE(first.has_value()) << first.error().chain();
  ASSERT_NE(first->get(), nullptr);

  auto second = InstanceLock::acquire(socket, {{"/bin/app", "vantlecor://auth?token=x", "--x"}, "/home/u"}, {});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->get(), nullptr);  // handed over
  auto third = InstanceLock::acquire(socket, {{"/bin/app"}, "/tmp"}, {});
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->get(), nullptr);

  ASSERT_TRUE(received.wait_for(2));
  EXPECT_EQ(received.launches[0].args, (std::vector<std::string>{"/bin/app", "vantlecor://auth?token=x", "--x"}));
  EXPECT_EQ(received.launches[0].cwd, "/home/u");
  EXPECT_EQ(received.launches[1].args, std::vector<std::string>{"/bin/app"});

  first->reset();  // the instance ends: the next launch becomes the running one
  EXPECT_FALSE(fs::exists(socket));
  auto next = InstanceLock::acquire(socket, {{"/bin/app"}, "/"}, {});
  ASSERT_TRUE(next.has_value());
  EXPECT_NE(next->get(), nullptr);
  next->reset();
  fs::remove_all(dir);
}

// Neither a launch too large to hand over nor a client that trickles bytes takes over or blocks
// the running instance.
TEST(InstanceLock, OversizedOrSlowLaunchesNeitherTakeOverNorBlock) {
  fs::path dir = fs::temp_directory_path() / ("vantlecor-lock-big-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path socket = dir / "instance.sock";
  Received received;
  auto first = InstanceLock::acquire(socket, {{"/bin/app"}, "/"}, [&](SecondLaunch l) {
    std::lock_guard lock(received.m);
    received.launches.push_back(std::move(l));
    received.cv.notify_all();
  });
  ASSERT_TRUE(first.has_value() && *first);

  auto big = InstanceLock::acquire(socket, {{"/bin/app", std::string(std::size_t{1} << 21, 'a')}, "/"}, {});
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->get(), nullptr);  // not a second running instance
  EXPECT_TRUE(fs::exists(socket));

  // A same-user client that sends a byte and then holds its connection open.
  int slow = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::write(slow, "{", 1), 1);
  const auto start = std::chrono::steady_clock::now();
  auto next = InstanceLock::acquire(socket, {{"/bin/app", "--after"}, "/"}, {});
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->get(), nullptr);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(received.launches[0].args, (std::vector<std::string>{"/bin/app", "--after"}));
  // The slow client is dropped at its deadline.
  char byte;
  timeval limit{5, 0};
  ::setsockopt(slow, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  EXPECT_EQ(::read(slow, &byte, 1), 0);
  ::close(slow);
  first->reset();
  fs::remove_all(dir);
}

// Without a runtime folder, a folder another account made under the old predictable name does
// not stop the program: it makes its own unguessable one and later launches find it.
TEST(InstanceLock, WithoutARuntimeFolderAPrivateUnguessableOneIsMadeAndFoundAgain) {
  const fs::path data = fs::temp_directory_path() / ("vantlecor-runtime-" + std::to_string(::getpid()));
  const fs::path squatted = fs::path("/tmp") / ("ai.vantlecor.desktop-" + std::to_string(::getuid()));
  fs::remove_all(data);
  std::error_code ec;
  fs::create_directory(squatted, ec);
  if (::getuid() == 0) (void)::chown(squatted.c_str(), 65534, 65534);  // as another account would own it
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = runtime ? runtime : "";
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const std::string saved_data = data_home ? data_home : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);

  auto first = default_instance_socket("ai.vantlecor.desktop");
  auto again = default_instance_socket("ai.vantlecor.desktop");
  ASSERT_TRUE(first.has_value()) << first.error().chain();
  ASSERT_TRUE(again.has_value()) << again.error().chain();
  EXPECT_EQ(*first, *again);
  EXPECT_NE(first->parent_path(), squatted);
  EXPECT_TRUE(first->parent_path().string().starts_with("/tmp/ai.vantlecor.desktop-"));
  EXPECT_EQ(fs::status(first->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(data / "VantlecorDesktop/.runtime-folder").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  if (saved_runtime.empty())
    ::unsetenv("XDG_RUNTIME_DIR");
  else
    ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  if (saved_data.empty())
    ::unsetenv("XDG_DATA_HOME");
  else
    ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
  fs::remove_all(first->parent_path());
  fs::remove_all(data);
  fs::remove_all(squatted, ec);
}

TEST(SecondLaunch, MasksSecretLinkParameters) {
  EXPECT_EQ(lib::mask_link_secrets("vantlecor://auth/callback?token=abc&refreshToken=def&x=1"),
            "vantlecor://auth/callback?token=***&refreshToken=***&x=1");
  EXPECT_EQ(lib::mask_link_secrets("vantlecor://open?mytoken=keep"), "vantlecor://open?mytoken=keep");
  // A value is masked to its end as the query is read, whatever characters it holds.
  const std::pair<const char*, const char*> cases[] = {
      {"vantlecor://auth/callback?refreshToken=ab,cd ef#gh\"ij?kl&x=1",
       "vantlecor://auth/callback?refreshToken=***&x=1"},
      {"vantlecor://auth/callback?token=a#b", "vantlecor://auth/callback?token=***"},
      {"vantlecor://auth/callback?x=1&token=a b,c", "vantlecor://auth/callback?x=1&token=***"},
  };
  for (const auto& [link, masked] : cases) EXPECT_EQ(lib::mask_link_secrets(link), masked) << link;
}

}  // namespace
}  // namespace vantlecor::platform
