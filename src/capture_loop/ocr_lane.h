// The capture loop's OCR worker: one thread of its own that finishes the OCR step captures
// left pending, one job at a time and never on a capture's clock, with its engine readied
// before the first job. A job that arrives while another still waits takes its place; the
// one it replaces is handed back at once with the text accessibility read. Finished jobs wait
// for the loop in `take_done`; `on_done` nudges the loop when one is there.
// mutex_ guards waiting_ and done_; the worker thread alone runs `finish` and `warm`.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "screenshots/screen_capture.h"
#include "storage/content_items.h"

namespace vantlecor::capture_loop {

class OcrLane {
 public:
  // A pending capture and the frame its screenshot would keep (none when screenshots are off).
  struct Job {
    screenshots::PendingScreenOcr pending;
    std::shared_ptr<const capture::WindowFrame> frame;
  };
  // The finished item (none when the capture became a skip) and the frame.
  struct Done {
    std::optional<storage::ContentItem> item;
    std::shared_ptr<const capture::WindowFrame> frame;
  };
  using Finish = std::function<std::optional<storage::ContentItem>(screenshots::PendingScreenOcr)>;

  OcrLane(Finish finish, std::function<void()> warm, std::function<void()> on_done);
  // Stops the worker and waits for the job it runs; waiting jobs are dropped.
  ~OcrLane();
  OcrLane(const OcrLane&) = delete;
  OcrLane& operator=(const OcrLane&) = delete;

  void submit(Job job);
  std::vector<Done> take_done();

 private:
  void run(std::stop_token stop);
  void push_done(Done done);

  Finish finish_;
  std::function<void()> warm_;
  std::function<void()> on_done_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::optional<Job> waiting_;
  std::vector<Done> done_;
  std::jthread worker_;  // last: started once everything above exists
};

}  // namespace vantlecor::capture_loop
