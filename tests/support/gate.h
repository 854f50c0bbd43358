// A latch for tests: handlers wait on it until the test opens it (and it opens itself when
// destroyed, so no waiter outlives the test).
#pragma once

#include <condition_variable>
#include <mutex>

namespace vantlecor::test {

class Gate {
 public:
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  ~Gate() { open(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace vantlecor::test
