// The items still waiting for an embedding (last_embedded_at NULL), read in batches by the
// embedding drain, which stamps each item once its chunks are stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

struct UnembeddedItem {
  std::string id;
  std::string source_type;
  std::string source_id;
  std::string timestamp;
  std::optional<std::string> app_name;
  std::optional<std::string> title;
  std::string text_content;
  std::string source_metadata;  // JSON text
  bool operator==(const UnembeddedItem&) const = default;
};

// Up to `limit` unembedded items, in no set order. Values are read as text whatever type is
// stored. A row without an id is never returned (it could never be stamped); a row missing
// another required value is skipped with a warning naming its id, so one bad row cannot hold
// back the batch. Items whose ids are in `excluded` (bound, never spliced into the statement)
// are left out. Errors "failed to prepare find_unembedded_items query", "failed to query
// unembedded items" (the first step), "failed to collect unembedded items" (a later step).
base::Result<std::vector<UnembeddedItem>> find_unembedded_items(Storage& storage, std::int64_t limit,
                                                                std::span<const std::string> excluded = {});

}  // namespace vantlecor::storage
