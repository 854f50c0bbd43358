// The fifteen retriever branches of one search phrasing run side by side: each armed branch
// goes to a free worker of the pool (or runs here when none is free, so a question asked from
// a worker never waits on work queued behind it), an unarmed one is an empty list at once.
// Each branch is timed; the lists come back in slot order, whatever order they finish in.
// Also the thin adapters of the slots: the calendar's keyword path and the window-activity
// type filter.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/thread_pool.h"
#include "retrieval/candidate.h"
#include "retrieval/steps.h"

namespace vantlecor::retrieval {

// The slots, in the order the lists are fused.
enum class Slot : std::size_t {
  LocalHybrid,
  PastLocal,
  CloudInbox,
  Calendar,
  CloudFollowups,
  Contacts,
  Focus,
  Meetings,
  CodeRepo,
  WindowActivity,
  ActivitySegments,
  ChannelMemories,
  ChannelAttention,
  RecentCaptures,
  GraphMultihop,
};
inline constexpr std::size_t kSlotCount = 15;
inline constexpr std::array<std::string_view, kSlotCount> kSlotLabels = {"local-hybrid",
                                                                         "past-local",
                                                                         "cloud-inbox",
                                                                         "calendar",
                                                                         "cloud-followups",
                                                                         "contacts",
                                                                         "focus",
                                                                         "meetings",
                                                                         "code-repo",
                                                                         "window-activity",
                                                                         "activity-segments",
                                                                         "channel-memories",
                                                                         "channel-attention",
                                                                         "recent-captures",
                                                                         "graph-multihop"};

constexpr std::size_t slot_index(Slot slot) { return static_cast<std::size_t>(slot); }

using SlotLists = std::array<std::vector<RetrievalCandidate>, kSlotCount>;

// One slot's work; an empty function is an unarmed slot. The work owns what it reads (the
// shared handles are shared references), since a stopped run leaves it running on its worker.
using BranchWork = std::move_only_function<std::vector<RetrievalCandidate>()>;
using Branches = std::array<BranchWork, kSlotCount>;

inline constexpr long long kSlowRetrieverMs = 150;

// Runs the armed branches at once on `pool` and returns the fifteen lists in slot order. The
// "contacts" slot is always empty. A branch taking 150 ms or more of `clock`'s steady time
// (whole milliseconds, cut down) logs "slow retriever" with its label; a branch that raises
// logs "retriever raised" and gives an empty list. `clock` must outlive the branches. Once `stop` is requested the run
// returns empty lists without waiting (running branches finish on their workers and their lists are dropped).
SlotLists run_retrievers(Branches branches, base::ThreadPool& pool, const base::Clock& clock,
                         std::stop_token stop = {});

// The candidates whose source type is one of `data_types`, in order; all of them when the list
// is absent or empty.
std::vector<RetrievalCandidate> keep_data_types(std::vector<RetrievalCandidate> candidates,
                                                const std::optional<std::vector<std::string>>& data_types);

// The calendar slot without a window: the events whose title or location holds one of the
// keywords (those of two characters or more, not all digits), from 180 days before now to 365
// days after, labelled "local-calendar-keyword". Nothing is read when no keyword remains. A
// probe that does not complete logs "retrieve_calendar_by_keyword: join error" and gives none.
std::vector<RetrievalCandidate> calendar_keyword_path(const std::vector<std::string>& keywords,
                                                      const StorageSources& sources);

}  // namespace vantlecor::retrieval
