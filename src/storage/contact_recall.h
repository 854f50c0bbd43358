// What is known about one person, read in one pass for the agent: the person's brief, the
// active notes linked to them and the newest messages they sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "storage/assistant_notes.h"
#include "storage/channel_messages.h"
#include "storage/contact_lookups.h"

namespace vantlecor::storage {

struct Storage;

struct ContactRecall {
  std::optional<ContactRow> contact;  // absent: nobody resolved, and both lists are empty
  std::vector<ActiveNote> notes;      // at most 20
  std::vector<ChannelMessageRow> recent_messages;  // excerpts: the first 600 characters
};

inline constexpr std::size_t kRecallNoteLimit = 20;
inline constexpr std::size_t kMaxRecallMessages = 50;
inline constexpr std::size_t kRecallExcerptChars = 600;

// The person by `identity_id` when given (the name is then not consulted), else the first
// live, visible person whose name, address or alias contains `contact_name` (trimmed and
// lower-cased; "%" and "_" in it act as wildcards).
// `message_limit` is clamped to 1..50.
base::Result<ContactRecall> gather_contact_recall(Storage& storage, std::optional<std::int64_t> identity_id,
                                                  const std::optional<std::string>& contact_name,
                                                  std::size_t message_limit,
                                                  const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::storage
