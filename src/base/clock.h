// The one source of "now" and of every sleep. Code takes a Clock& so tests can swap in a
// ManualClock and run time forward instead of sleeping on real time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>

namespace vantlecor::base {

using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;
using Nanos = std::chrono::nanoseconds;

class ManualClock;

// A nudge that cuts a timed wait short: one thread waits on it through a Clock, others call
// notify() (new work, "do it now", a setting changed). A notify with nobody waiting is kept
// until the next wait takes it. The clock must outlive the notify calls.
class Wakeup {
 public:
  void notify();

 private:
  friend class RealClock;
  friend class ManualClock;
  std::mutex mutex_;
  std::condition_variable_any raised_cv_;
  bool raised_ = false;
  ManualClock* manual_ = nullptr;  // the manual clock a waiter is blocked on, to poke it
};

enum class WaitResult { Notified, TimedOut, Stopped };

class Clock {
 public:
  virtual ~Clock() = default;

  // Wall-clock time (may jump); for stamps written to records.
  virtual SystemTime now() const = 0;
  // Monotonic time; for deadlines and intervals.
  virtual SteadyTime steady_now() const = 0;

  // Waits `d` or until `stop` is requested, whichever comes first.
  // True when the whole time passed, false when stopped early.
  virtual bool sleep_for(Nanos d, std::stop_token stop = {}) = 0;

  // Waits until the monotonic time reaches `deadline`; same result as sleep_for.
  bool sleep_until(SteadyTime deadline, std::stop_token stop = {}) {
    return sleep_for(deadline - steady_now(), std::move(stop));
  }

  // Waits `d`, or until `wakeup` is notified, or until `stop` is requested. Stop wins over
  // a pending notify; a notify is consumed by the wait that reports it.
  virtual WaitResult wait_for(Wakeup& wakeup, Nanos d, std::stop_token stop = {}) = 0;
};

// The operating system's clocks.
class RealClock final : public Clock {
 public:
  SystemTime now() const override { return std::chrono::system_clock::now(); }
  SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
  bool sleep_for(Nanos d, std::stop_token stop = {}) override;
  WaitResult wait_for(Wakeup& wakeup, Nanos d, std::stop_token stop = {}) override;
};

// The process-wide real clock.
Clock& real_clock();

// Whole milliseconds of monotonic time since `start` (truncated).
std::uint64_t whole_ms_since(const Clock& clock, SteadyTime start);

// A clock that moves only when told to. Sleepers wake when advance() reaches their
// deadline or when their stop token fires. set() moves wall-clock time alone (it may go
// back, as a real system clock can); monotonic time only moves forward through advance().
class ManualClock final : public Clock {
 public:
  // Starts at 2026-01-01T00:00:00Z unless told otherwise.
  ManualClock();
  explicit ManualClock(SystemTime start);

  SystemTime now() const override;
  SteadyTime steady_now() const override;
  bool sleep_for(Nanos d, std::stop_token stop = {}) override;
  WaitResult wait_for(Wakeup& wakeup, Nanos d, std::stop_token stop = {}) override;

  // Moves both clocks forward by `d` (non-positive values are ignored) and wakes sleepers.
  void advance(Nanos d);
  void set(SystemTime t);

  // Number of threads blocked waiting for a time still in the future (not counting those
  // already stopped or notified, which are about to return).
  std::size_t sleepers() const;
  // Blocks (real time, at most `timeout`) until at least `n` threads sleep towards a future
  // deadline. Lets a test know a worker has reached its wait before advancing time.
  // False on timeout.
  bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  friend class Wakeup;
  std::size_t pending_locked() const;
  void poke();

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  SystemTime system_;
  SteadyTime steady_;
  struct Sleeper {
    Wakeup* wakeup;  // null for plain sleeps
    std::stop_token stop;
  };
  std::multimap<SteadyTime, Sleeper> sleepers_;  // one entry per waiting thread
};

}  // namespace vantlecor::base
