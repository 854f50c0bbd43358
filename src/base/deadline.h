// A time limit on blocking work that takes a stop token: a watcher thread sleeps on a Clock for
// the budget and then requests stop, so the work's own waits (a stream read, an HTTP exchange)
// end at once. Tests drive it with a ManualClock. One owner; the watcher is joined on
// destruction.
#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

#include "base/clock.h"

namespace vantlecor::base {

class DeadlineStop {
 public:
  // A stop of `also` (the caller's own) is passed on at once.
  DeadlineStop(Clock& clock, Nanos budget, std::stop_token also = {})
      : forward_(std::move(also), Forward{&source_}),
        watcher_([this, &clock, budget](std::stop_token done) {
          if (clock.sleep_for(budget, done)) {
            passed_ = true;
            source_.request_stop();
          }
        }) {}
  ~DeadlineStop() {
    watcher_.request_stop();
    watcher_.join();
  }
  DeadlineStop(const DeadlineStop&) = delete;
  DeadlineStop& operator=(const DeadlineStop&) = delete;

  // Requested once the budget has passed, or when the caller's own stop came.
  std::stop_token token() const { return source_.get_token(); }
  bool passed() const { return passed_.load(); }

 private:
  struct Forward {
    std::stop_source* to;
    void operator()() const { to->request_stop(); }
  };
  std::stop_source source_;
  std::atomic<bool> passed_{false};
  std::stop_callback<Forward> forward_;
  std::jthread watcher_;  // declared last: it starts after the members it uses
};

}  // namespace vantlecor::base
