#include "storage/identity_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"
#include "storage/query_rows.h"
#include "storage/transaction.h"

namespace vantlecor::storage {

namespace {

// The identity row's columns, in the order read_identity_row reads them; the statements below
// are whole literals (joined at compile time).
#define VANTLECOR_IDENTITY_COLUMNS                                                               \
  "SELECT id, canonical_name, canonical_email, contact_id, promotion_state, promoted_at, "       \
  "last_meaningful_interaction_at, created_at, updated_at, merged_into_identity_id, merged_at, " \
  "entity_kind_override, is_pinned, is_hidden, notes, is_self FROM identities "
constexpr std::string_view kGetIdentitySql = VANTLECOR_IDENTITY_COLUMNS "WHERE id = ?1";
constexpr std::string_view kIdentitiesByStateSql = VANTLECOR_IDENTITY_COLUMNS
    "WHERE (?1 IS NULL OR promotion_state = ?1) AND merged_into_identity_id IS NULL ORDER BY id ASC";
#undef VANTLECOR_IDENTITY_COLUMNS

constexpr std::string_view kAliasHolderSql =
    "SELECT identity_id FROM identity_aliases WHERE alias_kind = ?1 AND alias_value = ?2 LIMIT 1";

constexpr std::string_view kUpsertAliasSql =
    "INSERT INTO identity_aliases (identity_id, alias_kind, alias_value, confidence, source_kind) "
    "VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(alias_kind, alias_value) DO UPDATE SET "
    "confidence = MAX(identity_aliases.confidence, excluded.confidence) "
    "WHERE identity_aliases.identity_id = excluded.identity_id";

constexpr double kNameDomainConfidence = 0.9;
constexpr double kCreatedAliasConfidence = 1.0;

// Who holds an alias, read on the connection given (a reader, or the writer under its lock).
base::Result<std::optional<std::int64_t>> alias_holder_on(const Connection& conn, std::string_view kind,
                                                          std::string_view value) {
  auto found = [&]() -> base::Result<std::optional<std::int64_t>> {
    auto stmt = VTRY(Statement::prepare(conn, kAliasHolderSql));
    stmt.bind(1, kind).bind(2, value);
    if (!VTRY(stmt.step())) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{VTRY(int64_column(stmt, 0))};
  }();
  if (!found) return base::fail(base::Error::wrap("failed to query identity by alias", std::move(found).error()));
  return found;
}

base::Status upsert_alias_on(const Connection& conn, std::int64_t identity_id, std::string_view kind,
                             std::string_view value, double confidence, const std::optional<std::string>& source_kind) {
  auto done = [&]() -> base::Status {
    auto stmt = VTRY(Statement::prepare(conn, kUpsertAliasSql));
    stmt.bind(1, identity_id).bind(2, kind).bind(3, value).bind(4, confidence);
    bind_optional_text(stmt, 5, source_kind);
    VTRY(stmt.step());
    return {};
  }();
  if (!done) return base::fail(base::Error::wrap("failed to upsert identity alias", std::move(done).error()));
  return {};
}

bool is_email_kind(std::string_view kind) { return base::ascii_iequals(kind, "email"); }

// The text after the first "@" when it is a usable mail domain (not empty, holding a ".").
std::optional<std::string_view> mail_domain(std::string_view address) {
  const auto at = address.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view domain = address.substr(at + 1);
  if (domain.empty() || domain.find('.') == std::string_view::npos) return std::nullopt;
  return domain;
}

bool is_public_mail_domain(std::string_view domain) {
  return std::ranges::any_of(kPublicMailDomains,
                             [&](std::string_view listed) { return base::ascii_iequals(listed, domain); });
}

// Names compare after collapsing white space and full Unicode lower-casing.
std::string normalised_person_name(std::string_view name) { return base::to_lower(base::collapse_white_space(name)); }

// The first live identity (lowest id) whose name and mail domain fit the observation; none
// when the observation cannot take part in the match.
base::Result<std::optional<std::int64_t>> name_domain_candidate(Storage& storage, const AliasObservation& obs) {
  if (!is_email_kind(obs.alias_kind) || !obs.display_name) return std::optional<std::int64_t>{};
  const auto domain = mail_domain(obs.alias_value);
  if (!domain || is_public_mail_domain(*domain)) return std::optional<std::int64_t>{};
  const auto identities = VTRY(list_identities_by_state(storage, std::nullopt));
  const std::string wanted = normalised_person_name(*obs.display_name);
  for (const IdentityRow& row : identities) {
    if (!row.canonical_name || !row.canonical_email) continue;
    const auto candidate_domain = mail_domain(*row.canonical_email);
    if (!candidate_domain || !base::ascii_iequals(*candidate_domain, *domain)) continue;
    if (normalised_person_name(*row.canonical_name) == wanted) return std::optional<std::int64_t>{row.id};
  }
  return std::optional<std::int64_t>{};
}

// Gives the alias to a matched identity unless someone took it meanwhile.
base::Result<IdentityResolution> attach_to_match(Storage& storage, std::int64_t match, const AliasObservation& obs) {
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  const auto holder = VTRY(alias_holder_on(*guard, obs.alias_kind, obs.alias_value));
  if (holder) return IdentityResolution{*holder, AliasResolution::ExistingAlias, false};
  VTRY(upsert_alias_on(*guard, match, obs.alias_kind, obs.alias_value, kNameDomainConfidence, obs.source_kind));
  return IdentityResolution{match, AliasResolution::NameDomainMatch, false};
}

// A new identity and its alias in one transaction, unless someone took the alias meanwhile.
base::Result<IdentityResolution> create_for_alias(Storage& storage, const AliasObservation& obs) {
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  auto tx = Transaction::begin(*guard);
  if (!tx) return base::fail(base::Error::wrap("begin resolve_identity_for_alias tx", std::move(tx).error()));
  const auto holder = VTRY(alias_holder_on(*guard, obs.alias_kind, obs.alias_value));
  if (holder) return IdentityResolution{*holder, AliasResolution::ExistingAlias, false};

  auto inserted = [&]() -> base::Result<std::int64_t> {
    auto stmt =
        VTRY(Statement::prepare(*guard, "INSERT INTO identities (canonical_name, canonical_email) VALUES (?1, ?2)"));
    bind_optional_text(stmt, 1, obs.display_name);
    if (is_email_kind(obs.alias_kind)) {
      stmt.bind(2, obs.alias_value);
    } else {
      stmt.bind_null(2);
    }
    VTRY(stmt.step());
    return sqlite3_last_insert_rowid(guard->raw());
  }();
  if (!inserted) return base::fail(base::Error::wrap("failed to insert identity", std::move(inserted).error()));
  VTRY(upsert_alias_on(*guard, *inserted, obs.alias_kind, obs.alias_value, kCreatedAliasConfidence, obs.source_kind));
  if (auto st = tx->commit(); !st)
    return base::fail(base::Error::wrap("commit resolve_identity_for_alias tx", std::move(st).error()));
  return IdentityResolution{*inserted, AliasResolution::Created, true};
}

}  // namespace

base::Result<std::optional<std::int64_t>> identity_id_by_alias(Storage& storage, std::string_view alias_kind,
                                                               std::string_view alias_value) {
  auto conn = VTRY(storage_read_conn(storage));
  return alias_holder_on(*conn, alias_kind, alias_value);
}

base::Result<IdentityRow> read_identity_row(const Statement& stmt) {
  IdentityRow row;
  row.id = VTRY(int64_column(stmt, 0));
  row.canonical_name = VTRY(optional_text_column(stmt, 1));
  row.canonical_email = VTRY(optional_text_column(stmt, 2));
  row.contact_id = VTRY(optional_text_column(stmt, 3));
  row.promotion_state = VTRY(text_column(stmt, 4));
  row.promoted_at = VTRY(optional_text_column(stmt, 5));
  row.last_meaningful_interaction_at = VTRY(optional_text_column(stmt, 6));
  row.created_at = VTRY(text_column(stmt, 7));
  row.updated_at = VTRY(text_column(stmt, 8));
  row.merged_into_identity_id = VTRY(optional_int64_column(stmt, 9));
  row.merged_at = VTRY(optional_text_column(stmt, 10));
  row.entity_kind_override = VTRY(optional_text_column(stmt, 11));
  row.is_pinned = VTRY(int64_column(stmt, 12)) != 0;
  row.is_hidden = VTRY(int64_column(stmt, 13)) != 0;
  row.notes = VTRY(optional_text_column(stmt, 14));
  row.is_self = VTRY(int64_column(stmt, 15)) != 0;
  return row;
}

base::Result<std::optional<IdentityRow>> get_identity(Storage& storage, std::int64_t id) {
  auto conn = VTRY(storage_read_conn(storage));
  auto found = [&]() -> base::Result<std::optional<IdentityRow>> {
    auto stmt = VTRY(Statement::prepare(*conn, kGetIdentitySql));
    stmt.bind(1, id);
    if (!VTRY(stmt.step())) return std::optional<IdentityRow>{};
    return std::optional<IdentityRow>{VTRY(read_identity_row(stmt))};
  }();
  if (!found) return base::fail(base::Error::wrap("failed to get identity", std::move(found).error()));
  return found;
}

base::Result<std::vector<IdentityRow>> list_identities_by_state(Storage& storage,
                                                                const std::optional<std::string>& state) {
  static constexpr QueryTexts kTexts{.prepare = "failed to prepare list_identities_by_state",
                                     .collect = "failed to collect identities",
                                     .query = "failed to query identities"};
  return read_all<IdentityRow>(
      storage, kIdentitiesByStateSql, kTexts, [&](Statement& stmt) { bind_optional_text(stmt, 1, state); },
      read_identity_row);
}

base::Status update_identity_canonicals(Storage& storage, std::int64_t id, const std::optional<std::string>& name,
                                        const std::optional<std::string>& email) {
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  auto done = [&]() -> base::Status {
    auto stmt = VTRY(Statement::prepare(*guard,
                                        "UPDATE identities SET canonical_name = COALESCE(?2, canonical_name), "
                                        "canonical_email = COALESCE(?3, canonical_email), "
                                        "updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE id = ?1"));
    stmt.bind(1, id);
    bind_optional_text(stmt, 2, name);
    bind_optional_text(stmt, 3, email);
    VTRY(stmt.step());
    return {};
  }();
  if (!done) return base::fail(base::Error::wrap("failed to update identity canonicals", std::move(done).error()));
  return {};
}

base::Status upsert_identity_alias(Storage& storage, std::int64_t identity_id, std::string_view alias_kind,
                                   std::string_view alias_value, double confidence,
                                   const std::optional<std::string>& source_kind) {
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  return upsert_alias_on(*guard, identity_id, alias_kind, alias_value, confidence, source_kind);
}

base::Result<IdentityResolution> resolve_identity_for_alias(Storage& storage, const AliasObservation& observation) {
  const auto known = VTRY(identity_id_by_alias(storage, observation.alias_kind, observation.alias_value));
  if (known) return IdentityResolution{*known, AliasResolution::ExistingAlias, false};
  const auto match = VTRY(name_domain_candidate(storage, observation));
  if (match) return attach_to_match(storage, *match, observation);
  return create_for_alias(storage, observation);
}

}  // namespace vantlecor::storage
