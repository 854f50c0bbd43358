// People as the agent, drafting and retrieval present them: live people found by a piece of
// a name or address with a relationship strength and tier, one person as a contact row, and
// the direction of the messages behind content items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/clock.h"
#include "base/result.h"
#include "storage/channel_sync.h"

namespace vantlecor::storage {

struct Storage;
class Connection;

struct ContactRow {
  std::string server_contact_id;  // empty: built from a local identity
  std::optional<std::int64_t> identity_id;
  std::optional<std::string> display_name;
  std::optional<std::string> email_address;
  std::optional<std::int64_t> relationship_tier;  // 1..4
  bool is_vip = false;
  std::optional<double> relationship_strength;  // 0..100
  std::optional<std::string> last_seen_at;
};

// The shape of a synced contact, as the channel store keeps it.
using ChannelContactRow = BatchContact;

struct StrengthAndTier {
  std::optional<double> strength;
  std::optional<std::int64_t> tier;
};

struct MessageDirection {
  std::string direction;  // "inbound" or "outbound"; empty when unknown
  std::string sender_raw;
  std::optional<std::string> recipients_json;
};

inline constexpr std::size_t kMaxContactResults = 50;

// Identities joined with their aliases ("i", "a") where a live, visible identity's name,
// address or any alias matches the LIKE pattern ?1 (the stored side folded by LOWER).
inline constexpr std::string_view kLiveIdentityNameMatch =
    " FROM identities i LEFT JOIN identity_aliases a ON a.identity_id = i.id "
    "WHERE i.merged_into_identity_id IS NULL AND i.is_hidden = 0 AND ("
    "LOWER(COALESCE(i.canonical_name, '')) LIKE ?1 OR "
    "LOWER(COALESCE(i.canonical_email, '')) LIKE ?1 OR "
    "LOWER(COALESCE(a.alias_value, '')) LIKE ?1)";

// Live, visible people whose name, address or any alias contains `query` (trimmed and
// lower-cased; "%" and "_" in it act as wildcards, the pattern being a bound value; the stored
// side folds ASCII letters only), at most `limit` (1..50), strongest first, then most recently
// seen.
base::Result<std::vector<ContactRow>> search_contacts_by_name(Storage& storage, std::string_view query,
                                                              std::size_t limit,
                                                              const base::Clock& clock = base::real_clock());

// One live (not merged) person; none on any failure. Runs on the caller's connection.
std::optional<ContactRow> identity_brief_row(const Connection& conn, std::int64_t identity_id,
                                             const base::Clock& clock = base::real_clock());

// A score from the volume and recency of the messages the person sent the user, plus a VIP
// bonus; a failed count leaves a VIP at 30 (tier 2) and anyone else unscored.
StrengthAndTier relationship_strength_and_tier(const Connection& conn, std::int64_t identity_id, bool is_vip,
                                               const base::Clock& clock = base::real_clock());

// One person, merged or not, as a synced contact; `fallback_email` stands in for a missing
// canonical address.
base::Result<ChannelContactRow> channel_contact_row_for_identity(const Connection& conn, std::int64_t identity_id,
                                                                 const std::optional<std::string>& fallback_email,
                                                                 const base::Clock& clock = base::real_clock());

// The first live (not merged) person whose canonical address or one of whose 'Email' aliases
// equals `address` (ASCII case folded by the database), as a synced contact with `address` as
// its fallback address; none when nobody has it.
base::Result<std::optional<ChannelContactRow>> query_contact_by_email(Storage& storage, std::string_view address,
                                                                      const base::Clock& clock = base::real_clock());

// The eight fields under their own names (sorted), null for absent values.
nlohmann::json contact_row_json(const ContactRow& row);

// For each of `content_item_ids` that is a message: its direction, sender and recipients.
base::Result<std::map<std::string, MessageDirection>> message_directions(
    Storage& storage, const std::vector<std::string>& content_item_ids);

// The owner's identity profile: `profile_json` of the one `identity_profile` row; none without it.
base::Result<std::optional<std::string>> read_identity_profile(Storage& storage);

// The owner's working hours ("start", "end") from the profile's "workingHours" object, as
// stored and unchecked; none when the profile is unreadable, absent or not JSON, or either
// member is missing or not a string.
std::optional<std::pair<std::string, std::string>> read_working_hours(Storage& storage);

}  // namespace vantlecor::storage
