#include "lib/capture_start.h"

#include <system_error>

#include "base/log.h"
#include "base/state_store.h"
#include "base/task_set.h"
#include "lib/log_target.h"

namespace vantlecor::lib {

namespace {

constexpr const char* kPumpTask = "fg-pump";

void capture_start_failed(std::string_view reason) {
  log::error(kTarget, "failed to start capture loop", {log::text("error", std::string(reason))});
}

// Starts the pump on a task of its own and waits for its thread id; none when the pump could
// not be started or ended before it reported (`reason` says which).
std::optional<std::uint32_t> start_pump(CaptureStart& start, std::string& reason) {
  auto ids = std::make_shared<base::Channel<std::uint32_t>>(1);
  ForegroundSignalSlot* slot = start.slot;
  platform::ForegroundPumpCallbacks callbacks{
      .report_thread_id = [ids](std::uint32_t id) { ids->try_send(id); },
      .on_event = [slot](std::uint32_t event) { foreground_hook_callback(*slot, event); },
  };
  try {
    start.tasks->add(base::OwnedTask(kPumpTask, [ids, callbacks, pump = start.pump](std::stop_token stop) {
      pump(callbacks, stop);
      ids->close();  // an id already sent is still handed out
    }));
  } catch (const std::system_error& e) {
    reason = e.what();
    return std::nullopt;
  }
  auto id = ids->recv();
  if (!id) reason = "message-pump thread failed to report its thread ID";
  return id;
}

}  // namespace

void ForegroundSignalSlot::replace(std::shared_ptr<ForegroundChannel> sender) {
  std::shared_ptr<ForegroundChannel> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(sender_, std::move(sender));
  }
  if (previous) previous->close();
}

void ForegroundSignalSlot::signal() {
  std::lock_guard lock(mutex_);
  if (sender_) (void)sender_->try_send({});  // full or closed: the signal is dropped
}

ForegroundSignalSlot& fg_signal() {
  static ForegroundSignalSlot slot;
  return slot;
}

void foreground_hook_callback(ForegroundSignalSlot& slot, std::uint32_t event) {
  if (event != platform::kForegroundEvent) return;
  slot.signal();
}

ForegroundPumpBody x11_foreground_pump() {
  return [display = platform::default_display_name()](const platform::ForegroundPumpCallbacks& callbacks,
                                                      std::stop_token stop) {
    platform::foreground_pump_run(display, callbacks, std::move(stop));
  };
}

void capture_loop_start(CaptureStart start) {
  auto foreground = std::make_shared<ForegroundChannel>(kForegroundSignalBound);
  start.slot->replace(foreground);

  std::string reason;
  const auto thread_id = start_pump(start, reason);
  if (!thread_id) {
    capture_start_failed(reason);
    return;  // `start` goes, and with it the capture channel's sender
  }

  auto shutdown = std::make_shared<ShutdownChannel>(1);
  base::OwnedTask loop = start.spawn_loop(CaptureLoopChannels{foreground, shutdown});
  auto handle = std::make_shared<CaptureLoopHandle>(CaptureLoopHandle{
      .shutdown = shutdown, .loop_task = loop.name(), .pump_task = kPumpTask, .pump_thread_id = *thread_id});
  start.tasks->add(std::move(loop));
  start.app->manage(std::move(handle));
  log::info(kTarget, "capture loop started");
}

void capture_storage_sink_start(base::TaskSet& tasks, std::function<void(std::stop_token)> sink) {
  tasks.add(base::OwnedTask("capture-sink", std::move(sink)));
}

}  // namespace vantlecor::lib
