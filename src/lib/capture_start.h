// Bringing screen capture up once per run: the foreground signal published in FG_SIGNAL, the
// foreground pump thread and its thread-id handshake, the capture loop spawned with the
// shutdown channel, and the CaptureLoopHandle kept in the state store. The capture loop and
// the storage sink are reached through the functions given here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "base/channel.h"
#include "base/task.h"
#include "capture_loop/loop.h"
#include "platform/foreground_pump.h"

namespace vantlecor::base {
class StateStore;
class TaskSet;
}  // namespace vantlecor::base

namespace vantlecor::lib {

using capture_loop::ForegroundChannel;
using capture_loop::ForegroundSignal;
using capture_loop::ShutdownChannel;
using capture_loop::ShutdownSignal;

// Foreground signals waiting for the capture loop; a full channel drops the newest signal.
inline constexpr std::size_t kForegroundSignalBound = 64;

// FG_SIGNAL: the sending side of the current foreground channel. `mutex_` guards `sender_`
// and is held only for a swap or one non-blocking send.
class ForegroundSignalSlot {
 public:
  // Puts `sender` in; the channel held before is closed, as this slot was its only sender.
  void replace(std::shared_ptr<ForegroundChannel> sender);
  // One signal through the held sender, if any; dropped when the channel is full or closed.
  void signal();

 private:
  std::mutex mutex_;
  std::shared_ptr<ForegroundChannel> sender_;
};

// The process's FG_SIGNAL.
ForegroundSignalSlot& fg_signal();

// The pump's event callback: a foreground change gives exactly one signal, other codes none.
void foreground_hook_callback(ForegroundSignalSlot& slot, std::uint32_t event);

// What the capture loop is given beside what its spawner already holds (the vault registry,
// the capture channel's sending side, the detector runner, the recording slot, the counters).
struct CaptureLoopChannels {
  std::shared_ptr<ForegroundChannel> foreground;
  std::shared_ptr<ShutdownChannel> shutdown;
};

// Kept in the state store for the rest of the run. The loop and the pump are tasks of the
// run's task set, named here.
struct CaptureLoopHandle {
  std::shared_ptr<ShutdownChannel> shutdown;
  std::string loop_task;
  std::string pump_task;
  std::uint32_t pump_thread_id = 0;
};

using ForegroundPumpBody = std::function<void(const platform::ForegroundPumpCallbacks&, std::stop_token)>;

struct CaptureStart {
  base::StateStore* app = nullptr;
  base::TaskSet* tasks = nullptr;
  ForegroundSignalSlot* slot = nullptr;
  ForegroundPumpBody pump;
  // Starts the capture loop; holding it keeps the capture channel's sending side alive, and
  // dropping it unused leaves that channel without a sender.
  std::move_only_function<base::OwnedTask(CaptureLoopChannels)> spawn_loop;
};

// The pump body of the real program: the X11 watch on the environment's display.
ForegroundPumpBody x11_foreground_pump();

// Runs the start on the calling thread (it waits for the pump's thread id). A pump that
// cannot be started or that ends before reporting logs ERROR "failed to start capture loop"
// with the reason, and no loop is spawned.
void capture_loop_start(CaptureStart start);

// The storage sink as a task of the run: `sink` drains the capture channel until it ends.
void capture_storage_sink_start(base::TaskSet& tasks, std::function<void(std::stop_token)> sink);

}  // namespace vantlecor::lib
