// The embedding drain: one bounded batch of content items that reached the vault without
// vectors (up to 50), embedded chunk by chunk in a worker child, stored and marked. Its callers
// run it again on their own schedule; what a batch leaves is picked up by a later one.
// Logs to "vantlecor_desktop_lib::embedding::drain".
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "embedding/lazy.h"
#include "embedding/worker.h"

namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::embedding {

inline constexpr std::int64_t kDrainBatchSize = 50;
inline constexpr std::size_t kDrainMinTextBytes = 50;  // shorter items are marked, not embedded

// Items this process has given up on: an item skipped three times is left out of later
// batches until restart. At most 1,000 ids are remembered. `mutex_` guards both maps; any
// thread.
class DrainSkips {
 public:
  static constexpr int kSkipsBeforeGivingUp = 3;
  static constexpr std::size_t kMaxRemembered = 1000;

  // Counts one skip of `id`; at the third it is given up (logged once).
  void record_skip(const std::string& id);
  std::vector<std::string> given_up() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> skips_;   // ids not given up yet, at most kMaxRemembered
  std::vector<std::string> given_up_;  // at most kMaxRemembered
};
// The program's one record.
DrainSkips& process_drain_skips();

struct DrainOptions {
  base::Clock* clock = nullptr;                   // default: the real clock
  std::chrono::milliseconds spawn_limit{60'000};  // from start to the ready line
  std::chrono::milliseconds embed_limit{30'000};  // for each chunk
  int max_restarts = 3;                           // broken workers replaced in one call
  WorkerOptions worker;
  DrainSkips* skips = nullptr;  // default: the process's
};

// One batch. The number of items embedded and marked, 0 when the model files are not there
// (storage untouched); an error when the items cannot be read or the first worker cannot
// start ("embed drain: failed to spawn worker: " and the whole cause chain). A text the worker
// refuses skips its item; a broken worker (ended, silent past its limit, an unreadable reply)
// is replaced and the chunk tried once more. Blocking: run it on the blocking pool.
base::Result<std::size_t> embed_drain(storage::Storage& storage, const TextEmbedder& model,
                                      const DrainOptions& options = {});

}  // namespace vantlecor::embedding
