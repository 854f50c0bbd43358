// The stored chat conversations as a list: the newest-updated first, without their messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/database.h"

namespace vantlecor::storage {

// One row of conversations, each column as stored.
struct ConversationSummary {
  std::string id;
  std::string title;
  std::string created_at;
  std::string updated_at;
  bool operator==(const ConversationSummary&) const = default;
};

// At most `limit` conversations, most recently updated first. A failed read connection passes
// unchanged; errors "failed to prepare list_conversations", "failed to list conversations"
// (binding) and "failed to collect conversations" (any row), with no partial list.
base::Result<std::vector<ConversationSummary>> list_conversations(Storage& storage, std::uint32_t limit);

}  // namespace vantlecor::storage
