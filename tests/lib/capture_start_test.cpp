#include "lib/capture_start.h"

#include <gtest/gtest.h>

#include <future>

#include "base/state_store.h"
#include "base/task_set.h"
#include "support/log_capture.h"

namespace vantlecor::lib {
namespace {

constexpr std::uint32_t kPumpThreadId = 4242;

class CaptureStartTest : public ::testing::Test {
 protected:
  ~CaptureStartTest() override { tasks.join_all(); }

  // A pump that reports its id once `report` is fulfilled (or ends without reporting when
  // `dies` is set), then runs until stopped.
  ForegroundPumpBody pump(bool dies = false) {
    return [this, dies](const platform::ForegroundPumpCallbacks& callbacks, std::stop_token stop) {
      if (dies) return;
      report_gate.wait();
      on_event = callbacks.on_event;
      callbacks.report_thread_id(kPumpThreadId);
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait(lock, stop, [] { return false; });
    };
  }
  // A loop that keeps its channels for the test to read; `spawns` counts its starts.
  std::move_only_function<base::OwnedTask(CaptureLoopChannels)> loop() {
    return [this, sender = capture_sender](CaptureLoopChannels channels) {
      ++spawns;
      this->channels = channels;
      return base::OwnedTask("capture-loop", [](std::stop_token) {});
    };
  }
  CaptureStart start(ForegroundPumpBody body) {
    return {.app = &state, .tasks = &tasks, .slot = &slot, .pump = std::move(body), .spawn_loop = loop()};
  }

  test::LogCapture logs;
  base::StateStore state;
  base::TaskSet tasks;
  ForegroundSignalSlot slot;
  std::promise<void> report;
  std::shared_future<void> report_gate = report.get_future().share();
  std::function<void(std::uint32_t)> on_event;
  std::shared_ptr<int> capture_sender = std::make_shared<int>(0);  // stands for the capture channel's sender
  int spawns = 0;
  CaptureLoopChannels channels;
};

TEST_F(CaptureStartTest, TheLoopIsSpawnedOnlyAfterThePumpReportedItsThreadId) {
  std::jthread starter([&] { capture_loop_start(start(pump())); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(spawns, 0);
  report.set_value();
  starter.join();

  EXPECT_EQ(spawns, 1);
  auto handle = state.get<CaptureLoopHandle>();
  ASSERT_TRUE(handle);
  EXPECT_EQ(handle->pump_thread_id, kPumpThreadId);
  EXPECT_EQ(handle->shutdown, channels.shutdown);
  EXPECT_EQ(channels.shutdown->capacity(), 1u);
  EXPECT_EQ(logs.count("capture loop started"), 1);
  EXPECT_EQ(tasks.names(), (std::vector<std::string>{"fg-pump", "capture-loop"}));
}

TEST_F(CaptureStartTest, OnlyForegroundEventsSignalAndNoneIsLostUpToTheBound) {
  report.set_value();
  capture_loop_start(start(pump()));
  ASSERT_TRUE(on_event);

  on_event(platform::kForegroundEvent);
  for (std::uint32_t other : {0u, 2u, 4u, 0x8005u}) on_event(other);
  EXPECT_EQ(channels.foreground->size(), 1u);

  // Signals sent before the loop polls wait for it; a full channel drops the newest.
  for (int i = 0; i < 70; ++i) on_event(platform::kForegroundEvent);
  EXPECT_EQ(channels.foreground->size(), kForegroundSignalBound);
  int received = 0;
  while (channels.foreground->try_recv()) ++received;
  EXPECT_EQ(received, 64);
}

TEST_F(CaptureStartTest, ALaterStartsSenderReplacesTheEarlierOne) {
  report.set_value();
  capture_loop_start(start(pump()));
  auto first = channels.foreground;
  capture_loop_start(start(pump()));
  auto second = channels.foreground;
  ASSERT_NE(first, second);

  foreground_hook_callback(slot, platform::kForegroundEvent);
  EXPECT_TRUE(first->closed());
  EXPECT_EQ(first->size(), 0u);
  EXPECT_EQ(second->size(), 1u);
}

TEST_F(CaptureStartTest, APumpThatEndsBeforeReportingGivesTheErrorOnceAndNoLoop) {
  CaptureStart dying = start(pump(/*dies=*/true));
  std::weak_ptr<int> sender = capture_sender;
  capture_sender.reset();
  capture_loop_start(std::move(dying));

  EXPECT_EQ(spawns, 0);
  EXPECT_TRUE(sender.expired());  // the capture channel is left without a sender
  EXPECT_FALSE(state.get<CaptureLoopHandle>());
  EXPECT_EQ(logs.count("capture loop started"), 0);
  ASSERT_EQ(logs.count("failed to start capture loop"), 1);
  auto error = logs.find("failed to start capture loop");
  EXPECT_EQ(error->level, log::Level::Error);
  EXPECT_EQ(error->target, "vantlecor_desktop_lib");
  EXPECT_EQ(error->fields.at("error"), "message-pump thread failed to report its thread ID");
}

TEST_F(CaptureStartTest, APumpWhoseWatchFailsAfterReportingStillStartsTheLoop) {
  auto body = [](const platform::ForegroundPumpCallbacks& callbacks, std::stop_token) {
    callbacks.report_thread_id(kPumpThreadId);
  };
  capture_loop_start(start(body));
  EXPECT_EQ(spawns, 1);
  EXPECT_EQ(logs.count("capture loop started"), 1);
}

}  // namespace
}  // namespace vantlecor::lib
