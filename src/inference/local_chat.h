// A streamed local chat completion for a user who watches it arrive: a leading reasoning
// block is held back, answer text goes to the caller's sink as soon as it is known to be answer
// text, a cancel stops it at once, a degenerate loop stops it, and the whole answer comes back
// with the reasoning removed. Also the plain, whole-answer local completion.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/mod.h"

namespace vantlecor::inference {

// The one cancel of every local generation in flight. Thread-safe: the flag is atomic;
// `mutex_` guards the list of running generations' stop sources. A request wakes every
// enrolled generation's waits at once; the flag stays set until a caller resets it at the
// start of its own turn.
class InferenceCancel {
 public:
  void request();
  void reset() { flag_.store(false); }
  bool requested() const { return flag_.load(); }

  // Keeps `source` stopped by every request while it lives (at once when one is pending).
  class Enrollment {
   public:
    Enrollment(InferenceCancel& owner, std::stop_source& source);
    ~Enrollment();
    Enrollment(const Enrollment&) = delete;
    Enrollment& operator=(const Enrollment&) = delete;

   private:
    InferenceCancel& owner_;
    std::stop_source* source_;
  };

 private:
  std::atomic<bool> flag_{false};
  std::mutex mutex_;
  std::vector<std::stop_source*> running_;  // guarded by mutex_
};

// The process's cancel of local answers (`inference_cancel_requested`).
InferenceCancel& inference_cancel_requested();

// The last chunks of an answer, to notice a model repeating itself. Not shared.
class RecentChunks {
 public:
  static constexpr std::size_t kCapacity = 30;
  RecentChunks();
  // Keeps a copy of `text` (the oldest goes when full); true when the kept chunks now end in
  // one block of 1 to 6 chunks repeated five times.
  bool push_capped(std::string_view text);
  // The last at most 12 chunks, oldest first, joined.
  std::string tail() const;

 private:
  const std::string& at(std::size_t i) const { return slots_[(first_ + i) % kCapacity]; }
  std::vector<std::string> slots_;
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

// Receives answer text in stream order on the caller's thread; the call with `is_final` true
// is the last one of a run.
using ChunkSink = std::function<void(std::string text, bool is_final)>;

// Streams one chat completion from `backend` and returns the answer with its reasoning
// removed (strip_think_blocks of everything the model produced). A cancel returns what was
// produced so far and gives the sink one final empty call; so does a degenerate loop. The
// backend's errors come back unchanged, with no further sink call.
base::Result<std::string> local_chat_complete(InferenceBackend& backend, const std::string& system,
                                              const std::vector<ChatMessage>& turns, const GenerationOptions& options,
                                              const ChunkSink& sink,
                                              InferenceCancel& cancel = inference_cancel_requested());

// One whole local answer, its reasoning removed; the backend's errors unchanged.
base::Result<std::string> local_complete_text(InferenceBackend& backend, const std::string& system,
                                              const std::vector<ChatMessage>& turns, GenerationOptions options);

}  // namespace vantlecor::inference
