#include "capture_loop/ocr_lane.h"

#include <utility>

namespace vantlecor::capture_loop {

OcrLane::OcrLane(Finish finish, std::function<void()> warm, std::function<void()> on_done)
    : finish_(std::move(finish)),
      warm_(std::move(warm)),
      on_done_(std::move(on_done)),
      worker_([this](std::stop_token stop) { run(std::move(stop)); }) {}

OcrLane::~OcrLane() {
  worker_.request_stop();
  ready_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void OcrLane::submit(Job job) {
  std::optional<Job> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(waiting_, std::move(job));
  }
  ready_.notify_one();
  if (replaced) push_done(Done{std::move(replaced->pending.item), std::move(replaced->frame)});
}

std::vector<OcrLane::Done> OcrLane::take_done() {
  std::lock_guard lock(mutex_);
  return std::exchange(done_, {});
}

void OcrLane::push_done(Done done) {
  {
    std::lock_guard lock(mutex_);
    done_.push_back(std::move(done));
  }
  if (on_done_) on_done_();
}

void OcrLane::run(std::stop_token stop) {
  if (warm_) warm_();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait(lock, stop, [this] { return waiting_.has_value(); })) return;
      job = std::move(*waiting_);
      waiting_.reset();
    }
    std::optional<storage::ContentItem> item = finish_(std::move(job.pending));
    if (stop.stop_requested()) return;
    push_done(Done{std::move(item), std::move(job.frame)});
  }
}

}  // namespace vantlecor::capture_loop
