// The inbound pipeline's shared state, one object for the life of the program: set-up
// registers it, the capture loop feeds it, and the screen-as-channel report reads its counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/poison_lock.h"

namespace vantlecor::inbound {

// Counts per name (category or detector id); an entry starts at 0 on first use.
using NamedCounts = std::unordered_map<std::string, std::uint64_t>;

// Counters since the program started, never reset, held only in memory. The seven totals are
// atomic; each map has its own lock, taken only to bump or copy it (a poisoned one is used
// all the same).
struct ScreenChannelStats {
  std::atomic<std::uint64_t> captures_seen{0};
  std::atomic<std::uint64_t> captures_skipped_locked_off{0};
  std::atomic<std::uint64_t> captures_skipped_no_title{0};
  std::atomic<std::uint64_t> deltas_computed{0};
  std::atomic<std::uint64_t> deltas_full_replacement{0};
  std::atomic<std::uint64_t> deltas_with_appended_text{0};
  std::atomic<std::uint64_t> deltas_empty{0};
  base::Poisonable<NamedCounts> by_category;
  base::Poisonable<NamedCounts> detector_matches;
  base::Poisonable<NamedCounts> detector_dedup_drops;
};

// Adds one to `name` in `counts`.
void bump(base::Poisonable<NamedCounts>& counts, const std::string& name);
// A copy of the map, taken under its lock.
NamedCounts copy_counts(base::Poisonable<NamedCounts>& counts);

// How the pipeline's cloud extraction reports its quota ("ScreenExtraction"): a refusal for quota
// marks it exhausted, an accepted answer clears it. Set-up gives the program's quota record's two
// operations; an empty one reports nothing. Set before the pipeline is shared, read-only after.
struct QuotaMarks {
  std::function<void(std::string_view metric)> reached;
  std::function<void(std::string_view metric)> cleared;
};

struct InboundPipeline {
  ScreenChannelStats stats;
  QuotaMarks quota;
};

}  // namespace vantlecor::inbound
