// A model's worker threads: splits a range of independent pieces (rows, heads, batch items)
// over the calling thread and `threads` - 1 workers, and returns when all are done. Called by
// the model's run thread only, one split at a time; `mutex_` guards the job and its counters.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantlecor::onnx {

class Parallel {
 public:
  explicit Parallel(int threads);
  ~Parallel();
  Parallel(const Parallel&) = delete;
  Parallel& operator=(const Parallel&) = delete;

  int threads() const { return threads_; }
  // Calls body(begin, end) on disjoint slices covering [0, n); slices hold at least `grain`.
  void run(std::int64_t n, std::int64_t grain, const std::function<void(std::int64_t, std::int64_t)>& body);

 private:
  void work(std::stop_token stop, int index);

  int threads_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  const std::function<void(std::int64_t, std::int64_t)>* body_ = nullptr;
  std::int64_t n_ = 0;
  int slices_ = 0;
  int pending_ = 0;
  std::uint64_t generation_ = 0;
  std::vector<std::jthread> workers_;
};

}  // namespace vantlecor::onnx
