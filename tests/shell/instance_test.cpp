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
