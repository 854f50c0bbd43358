#include "base/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vantlecor::base {
namespace {

TEST(Channel, TrySendDropsWhenFullAndKeepsOrder) {
  Channel<int> ch(2);
  EXPECT_TRUE(ch.try_send(1));
  EXPECT_TRUE(ch.try_send(2));
  EXPECT_FALSE(ch.try_send(3));  // dropped
  EXPECT_EQ(ch.size(), 2u);
  EXPECT_EQ(ch.try_recv(), 1);
  EXPECT_TRUE(ch.try_send(4));
  EXPECT_EQ(ch.recv(), 2);
  EXPECT_EQ(ch.recv(), 4);
  EXPECT_EQ(ch.try_recv(), std::nullopt);
}

TEST(Channel, ClosedChannelDrainsThenEnds) {
  Channel<std::string> ch(4);
  ASSERT_TRUE(ch.try_send("a"));
  ASSERT_TRUE(ch.try_send("b"));
  ch.close();
  EXPECT_TRUE(ch.closed());
  EXPECT_FALSE(ch.try_send("c"));
  EXPECT_FALSE(ch.send("c"));
  EXPECT_EQ(ch.recv(), "a");
  EXPECT_EQ(ch.try_recv(), "b");
  EXPECT_EQ(ch.recv(), std::nullopt);
}

TEST(Channel, BlockedSenderProceedsWhenRoomAppears) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.try_send(1));
  bool sent = false;
  std::thread sender([&] { sent = ch.send(2); });
  EXPECT_EQ(ch.recv(), 1);
  EXPECT_EQ(ch.recv(), 2);  // arrives once the sender got room
  sender.join();
  EXPECT_TRUE(sent);
}

// Every way a blocked call can end early: close and stop, for both senders and receivers.
TEST(Channel, BlockedCallsEndOnCloseOrStop) {
  struct Case {
    const char* name;
    bool sender;     // block in send on a full channel, else in recv on an empty one
    bool use_close;  // end it by close(), else by the stop token
  };
  for (const Case& c : {Case{"recv/close", false, true}, Case{"recv/stop", false, false},
                        Case{"send/close", true, true}, Case{"send/stop", true, false}}) {
    SCOPED_TRACE(c.name);
    Channel<int> ch(1);
    if (c.sender) {
      ASSERT_TRUE(ch.try_send(0));
    }
    std::stop_source source;
    bool ok = true;
    std::thread blocked(
        [&] { ok = c.sender ? ch.send(1, source.get_token()) : ch.recv(source.get_token()).has_value(); });
    if (c.use_close) {
      ch.close();
    } else {
      source.request_stop();
    }
    blocked.join();
    EXPECT_FALSE(ok);
  }
}

TEST(Channel, TimedReceiveFollowsTheClock) {
  using namespace std::chrono_literals;
  ManualClock clock;
  Channel<int> ch(4);
  ASSERT_TRUE(ch.try_send(1));
  EXPECT_EQ(ch.recv_for(clock, 1s), 1);  // ready item: no wait
  EXPECT_EQ(ch.recv_for(clock, 0s), std::nullopt);

  std::vector<std::optional<int>> got;
  std::jthread receiver([&] {
    got.push_back(ch.recv_for(clock, 10s));  // an item arrives in time
    got.push_back(ch.recv_for(clock, 10s));  // times out
    got.push_back(ch.recv_for(clock, 10s));  // closed
  });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(5s);
  ASSERT_TRUE(ch.try_send(2));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(9s);
  EXPECT_EQ(clock.sleepers(), 1u);  // still within its ten seconds
  clock.advance(1s);
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  ch.close();
  receiver.join();
  EXPECT_EQ(got, (std::vector<std::optional<int>>{2, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace vantlecor::base
