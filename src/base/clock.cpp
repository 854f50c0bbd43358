#include "base/clock.h"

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
  auto entry = deadlines_.insert(deadline);
  changed_.notify_all();  // wait_for_sleepers may be watching
  const bool reached = changed_.wait(lock, stop, [&] { return steady_ >= deadline; });
  deadlines_.erase(entry);
  changed_.notify_all();
  return reached;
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
  return static_cast<std::size_t>(std::distance(deadlines_.upper_bound(steady_), deadlines_.end()));
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return pending_locked();
}

bool ManualClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return pending_locked() >= n; });
}

}  // namespace vantlecor::base
