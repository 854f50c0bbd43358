// The people graph's storage: identity rows, their aliases, and the resolution of an observed
// alias (an address, a phone number, a chat user id, a display name) to one identity, found
// or created. Every call borrows a pooled reader or locks the single writer for its own
// statements; none keeps state of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;
class Connection;
class Statement;

struct IdentityRow {
  std::int64_t id = 0;
  std::optional<std::string> canonical_name;
  std::optional<std::string> canonical_email;
  std::optional<std::string> contact_id;
  std::string promotion_state;
  std::optional<std::string> promoted_at;
  std::optional<std::string> last_meaningful_interaction_at;
  std::string created_at;
  std::string updated_at;
  std::optional<std::int64_t> merged_into_identity_id;
  std::optional<std::string> merged_at;
  std::optional<std::string> entity_kind_override;
  bool is_pinned = false;
  bool is_hidden = false;
  std::optional<std::string> notes;
  bool is_self = false;

  bool operator==(const IdentityRow&) const = default;
};

struct AliasObservation {
  std::string alias_kind;
  std::string alias_value;
  std::string source_kind;
  std::optional<std::string> display_name;
};

enum class AliasResolution { ExistingAlias = 0, NameDomainMatch = 1, Created = 2 };

struct IdentityResolution {
  std::int64_t identity_id = 0;
  AliasResolution resolution = AliasResolution::ExistingAlias;
  bool created = false;  // exactly when `resolution` is Created

  bool operator==(const IdentityResolution&) const = default;
};

// Large public webmail domains. An address there says nothing about who its holder works
// with, so a display name seen on it never attaches the address to a known person.
inline constexpr std::string_view kPublicMailDomains[] = {
    "gmail.com", "googlemail.com", "outlook.com",    "hotmail.com", "live.com", "msn.com", "yahoo.com", "icloud.com",
    "me.com",    "aol.com",        "protonmail.com", "proton.me",   "gmx.com",  "gmx.net", "gmx.de",    "web.de",
    "mail.com",  "yandex.com",     "yandex.ru",      "zoho.com",    "qq.com",   "163.com",
};

// The identity holding the alias (kind and value compared exactly), or none.
// "failed to query identity by alias" over the database error.
base::Result<std::optional<std::int64_t>> identity_id_by_alias(Storage& storage, std::string_view alias_kind,
                                                               std::string_view alias_value);

// Reads one row of a statement selecting the sixteen identity columns in declaration order.
base::Result<IdentityRow> read_identity_row(const Statement& stmt);

// Any identity by id, tombstones included. "failed to get identity".
base::Result<std::optional<IdentityRow>> get_identity(Storage& storage, std::int64_t id);

// Live (not merged) identities in `state`, or in any state; lowest id first.
base::Result<std::vector<IdentityRow>> list_identities_by_state(Storage& storage,
                                                                const std::optional<std::string>& state);

// Replaces the name and the e-mail that are given; always refreshes `updated_at`.
base::Status update_identity_canonicals(Storage& storage, std::int64_t id, const std::optional<std::string>& name,
                                        const std::optional<std::string>& email);

// Inserts the alias for the identity; when the identity already holds it, keeps the higher
// confidence; when another identity holds it, changes nothing (and succeeds).
base::Status upsert_identity_alias(Storage& storage, std::int64_t identity_id, std::string_view alias_kind,
                                   std::string_view alias_value, double confidence,
                                   const std::optional<std::string>& source_kind);

// The identity an observed alias belongs to: the holder of the alias; else, for an e-mail
// address at an organisation domain with a display name, the first live identity of that
// name and domain (which takes the alias at confidence 0.9); else a new identity holding the
// alias. The alias's holder is checked again under the writer lock before anything is
// written, so concurrent resolutions of one new alias agree on one identity.
base::Result<IdentityResolution> resolve_identity_for_alias(Storage& storage, const AliasObservation& observation);

}  // namespace vantlecor::storage
