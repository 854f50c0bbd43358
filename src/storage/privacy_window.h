// Counting and deleting the user's captured data by class within a time window, for the
// privacy commands. Both hold the writer lock for their whole run and work on the writer
// connection; the delete also removes what was derived from the deleted rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;
class Connection;

// The classes a privacy call covers (JSON keys as the field names).
struct PrivacyDeleteScope {
  bool screen_captures = false;
  bool screen_images = false;  // outside the database: storage reports 0
  bool activity_log = false;
  bool meetings = false;
  bool channel_messages = false;
  bool documents = false;
};

// Rows counted or deleted per class; `screen_images` stays 0 here.
struct PrivacyCounts {
  std::uint64_t screen_captures = 0;
  std::uint64_t screen_images = 0;
  std::uint64_t activity_log = 0;
  std::uint64_t meetings = 0;
  std::uint64_t channel_messages = 0;
  std::uint64_t documents = 0;
  bool operator==(const PrivacyCounts&) const = default;
};

// Inclusive bounds on a class's time column, as stored-time text (UTC, "+00:00"); an absent
// bound leaves that end open.
struct PrivacyWindow {
  std::optional<std::string> since;
  std::optional<std::string> until;
};

// " AND <column> >= ?" and " AND <column> <= ?" for the bounds present; their values are
// appended to `params`. `column` is one of our fixed names.
std::string window_clause(std::string_view column, const PrivacyWindow& window, std::vector<std::string>& params);

// Deletes the matching items 500 at a time (ids read by rowid), each batch one transaction
// with everything derived from its items: chunks, vectors and keyword index rows, channel
// index rows, captured messages, facts, commitments, memories and sightings; and the threads
// of its conversations derived again from what remains (one left empty loses its row).
// Batches committed before a failure stay deleted, each complete.
base::Result<std::uint64_t> delete_content_items_windowed(const Connection& conn,
                                                          std::span<const std::string_view> source_types,
                                                          const PrivacyWindow& window);
base::Result<std::uint64_t> count_content_items_windowed(const Connection& conn,
                                                         std::span<const std::string_view> source_types,
                                                         const PrivacyWindow& window);
base::Result<std::uint64_t> delete_simple_windowed(const Connection& conn, std::string_view table,
                                                   std::string_view column, const PrivacyWindow& window);
base::Result<std::uint64_t> count_simple_windowed(const Connection& conn, std::string_view table,
                                                  std::string_view column, const PrivacyWindow& window);

// Deletes the classes of `scope` in the window. With channel messages in scope it then removes
// every conversation left without a message, so a run stopped half-way is healed by the next.
base::Result<PrivacyCounts> privacy_bulk_delete(Storage& storage, const PrivacyDeleteScope& scope,
                                                const PrivacyWindow& window);
base::Result<PrivacyCounts> privacy_bulk_count(Storage& storage, const PrivacyDeleteScope& scope,
                                               const PrivacyWindow& window);

}  // namespace vantlecor::storage
