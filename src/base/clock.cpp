#include "base/clock.h"

#include <algorithm>

namespace vantlecor::base {

bool RealClock::sleep_for(Nanos d, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  if (d <= Nanos::zero()) return true;
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // Only the stop token can end this wait early; spurious wake-ups are absorbed by wait_until.
  const auto deadline = std::chrono::steady_clock::now() + d;
  cv.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

namespace {
// Takes a pending notify; the caller holds wakeup's mutex.
bool take_raised(bool& raised) {
  const bool was = raised;
  raised = false;
  return was;
}
}  // namespace

void Wakeup::notify() {
  ManualClock* manual = nullptr;
  {
    std::lock_guard lock(mutex_);
    raised_ = true;
    manual = manual_;
  }
  raised_cv_.notify_all();
  if (manual != nullptr) manual->poke();
}

WaitResult RealClock::wait_for(Wakeup& wakeup, Nanos d, std::stop_token stop) {
  std::unique_lock lock(wakeup.mutex_);
  const auto deadline = std::chrono::steady_clock::now() + std::max(d, Nanos::zero());
  wakeup.raised_cv_.wait_until(lock, stop, deadline, [&] { return wakeup.raised_; });
  if (stop.stop_requested()) return WaitResult::Stopped;
  return take_raised(wakeup.raised_) ? WaitResult::Notified : WaitResult::TimedOut;
}

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

namespace {
SystemTime default_start() {
  using namespace std::chrono;
  return sys_days(year{2026} / January / 1);
}
}  // namespace

ManualClock::ManualClock() : ManualClock(default_start()) {}
ManualClock::ManualClock(SystemTime start) : system_(start), steady_(SteadyTime{} + std::chrono::hours(1)) {}

SystemTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return system_;
}

SteadyTime ManualClock::steady_now() const {
  std::lock_guard lock(mutex_);
  return steady_;
}

bool ManualClock::sleep_for(Nanos d, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (stop.stop_requested()) return false;
  if (d <= Nanos::zero()) return true;
  const SteadyTime deadline = steady_ + d;
  auto entry = sleepers_.emplace(deadline, Sleeper{nullptr, stop});
  changed_.notify_all();  // wait_for_sleepers may be watching
  const bool reached = changed_.wait(lock, stop, [&] { return steady_ >= deadline; });
  sleepers_.erase(entry);
  changed_.notify_all();
  return reached;
}

WaitResult ManualClock::wait_for(Wakeup& wakeup, Nanos d, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  {
    std::lock_guard w(wakeup.mutex_);
    wakeup.manual_ = this;
  }
  auto raised = [&] {
    std::lock_guard w(wakeup.mutex_);
    return wakeup.raised_;
  };
  const SteadyTime deadline = steady_ + std::max(d, Nanos::zero());
  auto entry = sleepers_.emplace(deadline, Sleeper{&wakeup, stop});
  changed_.notify_all();
  changed_.wait(lock, stop, [&] { return raised() || steady_ >= deadline; });
  sleepers_.erase(entry);
  changed_.notify_all();
  std::lock_guard w(wakeup.mutex_);
  wakeup.manual_ = nullptr;
  if (stop.stop_requested()) return WaitResult::Stopped;
  return take_raised(wakeup.raised_) ? WaitResult::Notified : WaitResult::TimedOut;
}

// Wakes this clock's waiters so they look at their Wakeup again. Taking the mutex first
// means a waiter that has just checked its flag is already blocked when the notify lands.
void ManualClock::poke() {
  { std::lock_guard lock(mutex_); }
  changed_.notify_all();
}

void ManualClock::advance(Nanos d) {
  {
    std::lock_guard lock(mutex_);
    if (d <= Nanos::zero()) return;  // time never runs backwards here; set() moves wall time
    steady_ += d;
    system_ += d;
  }
  changed_.notify_all();
}

void ManualClock::set(SystemTime t) {
  {
    std::lock_guard lock(mutex_);
    system_ = t;
  }
  changed_.notify_all();
}

std::size_t ManualClock::pending_locked() const {
  std::size_t n = 0;
  for (auto it = sleepers_.upper_bound(steady_); it != sleepers_.end(); ++it) {
    const Sleeper& s = it->second;
    if (s.stop.stop_requested()) continue;
    if (s.wakeup != nullptr) {
      std::lock_guard w(s.wakeup->mutex_);
      if (s.wakeup->raised_) continue;
    }
    ++n;
  }
  return n;
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return pending_locked();
}

bool ManualClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return pending_locked() >= n; });
}

std::uint64_t whole_ms_since(const Clock& clock, SteadyTime start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - start).count());
}

}  // namespace vantlecor::base
