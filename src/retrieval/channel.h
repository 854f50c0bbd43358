// The user's message channels as evidence: the durable memories the cloud distilled from
// them, found by the question's words and favoured when the user keeps coming back to them,
// and the messages of the asked span that need a reply from the user or wait on the user.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "retrieval/candidate.h"
#include "retrieval/vault_reads.h"
#include "storage/memory_search.h"

namespace vantlecor::retrieval {

// The memory search's terms: runs of Unicode letters and digits of at least 3 bytes, each
// lower-cased, in order, repeats kept ("the Q3 roadmap" gives the, roadmap).
std::vector<std::string> channel_memory_terms(std::string_view question);

// How much a memory's score is raised for being read often and lately: 1.15 for at least 3
// reads, the last under 8 days before `now` (or after it); else 1.1 for at least 5 reads, the
// last under 31 days before; else 1.0, also when the last read's time does not parse.
float memory_access_boost(const storage::ChannelMemoryRow& row, base::SystemTime now);

// The memories matching the question's terms, best match first, as "ChannelMemory"
// candidates with a "channel-memories-keyword" hit; the boost changes scores, not order.
// `window` bounds their creation time, `exclude_sensitive` leaves out the tier "HIGH".
// None, silently, when not armed, before the channel backfill has completed, without terms,
// or when any step fails. Blocks; none once `stop` is requested.
std::vector<RetrievalCandidate> retrieve_channel_memories(const VaultReads& reads, bool armed,
                                                          std::string_view question, bool exclude_sensitive,
                                                          const std::optional<TimeWindow>& window, std::uint32_t limit,
                                                          std::stop_token stop = {});

// The name of an interruption level: 0 or less "Noise", 1 "Silent", 2 "Digest", 3 "FYI",
// 4 "Important", 5 or more "Urgent".
std::string_view interruption_level_name(std::int64_t level);

// The 8 newest messages received within both bounds of `window` that need a reply or wait on
// the user, as candidates with a "local-channel-attention" hit, their texts cut to 500
// characters. Not armed, or a window without both bounds: none, and nothing is read. A failed
// read is logged once and gives none. Blocks; none once `stop` is requested.
std::vector<RetrievalCandidate> retrieve_channel_attention(const VaultReads& reads, bool armed,
                                                           const std::optional<TimeWindow>& window,
                                                           std::stop_token stop = {});

}  // namespace vantlecor::retrieval
