#include "onnx/parallel.h"

#include <algorithm>

namespace vantlecor::onnx {

namespace {
std::pair<std::int64_t, std::int64_t> parallel_slice(std::int64_t n, int slices, int index) {
  const std::int64_t base = n / slices;
  const std::int64_t extra = n % slices;
  const std::int64_t begin = index * base + std::min<std::int64_t>(index, extra);
  return {begin, begin + base + (index < extra ? 1 : 0)};
}
}  // namespace

Parallel::Parallel(int threads) : threads_(std::max(1, threads)) {
  for (int i = 1; i < threads_; ++i) {
    workers_.emplace_back([this, i](std::stop_token stop) { work(stop, i); });
  }
}

Parallel::~Parallel() {
  for (auto& w : workers_) w.request_stop();
  wake_.notify_all();
  workers_.clear();
}

void Parallel::run(std::int64_t n, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body) {
  if (n <= 0) return;
  const int slices = static_cast<int>(std::clamp<std::int64_t>(n / std::max<std::int64_t>(grain, 1), 1, threads_));
  if (slices == 1) {
    body(0, n);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    body_ = &body;
    n_ = n;
    slices_ = slices;
    pending_ = slices - 1;
    ++generation_;
  }
  wake_.notify_all();
  const auto [begin, end] = parallel_slice(n, slices, 0);
  body(begin, end);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return pending_ == 0; });
  body_ = nullptr;
}

void Parallel::work(std::stop_token stop, int index) {
  std::uint64_t seen = 0;
  while (true) {
    std::unique_lock lock(mutex_);
    if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
    seen = generation_;
    if (index >= slices_) continue;
    const auto* body = body_;
    const auto [begin, end] = parallel_slice(n_, slices_, index);
    lock.unlock();
    (*body)(begin, end);
    lock.lock();
    if (--pending_ == 0) done_.notify_one();
  }
}

}  // namespace vantlecor::onnx
