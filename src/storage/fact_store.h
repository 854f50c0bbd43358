// The relationship fact store: batches of extracted facts about one subject written to
// `relationship_triples` (empty, unlisted, weak and duplicate facts refused; a new fact of a
// single-valued predicate ends the subject's earlier one), names resolved to people,
// organisations or name hashes, and the facts found on one screen capture or meeting stored
// against its content item, with their objects linked afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "intelligence/triples.h"

namespace vantlecor::storage {

struct Storage;

inline constexpr const char* kFactTraceTarget = "inbound::trace";
inline constexpr double kMinTripleConfidence = 0.45;
// The most object links one reconciliation pass writes.
inline constexpr std::uint32_t kObjectReconcileLimit = 200;

// Which extractor produced a batch; stored by name.
enum class TripleExtractor { CloudRelay, LocalModel, ServerImport };
// "groq-cloud", "local-qwen3-4b" or "server-import".
std::string_view triple_extractor_name(TripleExtractor extractor);

// What every fact of one batch shares.
struct TripleSource {
  std::optional<std::int64_t> subject_identity_id;
  std::optional<std::int64_t> source_message_id;
  std::string subject_entity_hash;
  std::string source_channel;
  std::string sensitivity_tier = "Low";
  std::string created_at;  // RFC 3339; the valid-from of a fact that has none
  std::optional<std::string> source_content_item_id;
  TripleExtractor extractor = TripleExtractor::CloudRelay;
};

struct TripleStoreStats {
  std::uint64_t inserted = 0;
  std::uint64_t unlisted_predicate = 0;
  std::uint64_t low_confidence = 0;
  std::uint64_t empty = 0;
  std::uint64_t duplicate = 0;
  std::uint64_t superseded = 0;
  bool operator==(const TripleStoreStats&) const = default;
};

// Writes a batch in list order. Each fact is refused (and counted) when its subject or object
// is empty after trimming, its trimmed predicate is outside the vocabulary, its confidence is
// under 0.45, or an active fact of the subject has the same predicate and the same object
// (ASCII case ignored). Otherwise it is inserted; for a single-valued predicate every earlier
// active fact of the subject and predicate is ended at the new fact's valid-from, marked
// superseded by it. One fact's check, insert and supersession run in one writer transaction,
// so a failure leaves none of that fact behind. The first error ends the batch; facts written
// before it stay.
base::Result<TripleStoreStats> store_relationship_triples(Storage& storage,
                                                          std::span<const intelligence::TripleInput> triples,
                                                          const TripleSource& source,
                                                          const base::Clock& clock = base::real_clock());

struct ResolvedEntity {
  std::optional<std::int64_t> identity_id;
  std::string entity_hash;
  std::string display_name;
  bool unresolved = false;                       // the name hash of an unmatched name
  std::optional<intelligence::EntityKind> kind;  // none for an unmatched name
  bool operator==(const ResolvedEntity&) const = default;
};

// The identities a name may mean, in contact-search order (at most 3 searched); those without
// a canonical address are passed over. A failed search gives none.
std::vector<ResolvedEntity> entity_candidates_by_name(Storage& storage, std::string_view name);

// A name as an entity: nothing for pronouns, group words and names under three characters;
// the first identity candidate; else the name's own hash.
std::optional<ResolvedEntity> resolve_entity_by_name(Storage& storage, std::string_view name);

// Stores the relationship facts of one capture or meeting whose content item has `source_id`,
// each fact alone and linked to that item, keeping only the six relationship predicates and
// resolvable subjects; then, when any fact was inserted, links stored objects to entities.
// Returns how many facts were inserted. Never fails: failures are logged.
std::uint64_t resolve_capture_relationship_facts(Storage& storage, std::string_view source_id,
                                                 std::span<const intelligence::RelationshipTripleWire> facts,
                                                 std::string_view source_channel,
                                                 const base::Clock& clock = base::real_clock());

// One pass linking the objects of active facts (employers, managers, collaborators, clients,
// vendors) to entities of the expected kind, lowest id first. It pages past objects that do
// not resolve, so they never hold back newer ones, and writes at most 200 links. Returns the
// links written, or the first error (links already written stay).
base::Result<std::uint64_t> reconcile_relationship_objects(Storage& storage);

// The local id of the channel message the sync knows as `server_id`, read on the writer
// connection; none when there is no such message.
base::Result<std::optional<std::int64_t>> find_channel_message_local_id_by_server_id(Storage& storage,
                                                                                     std::string_view server_id);

}  // namespace vantlecor::storage
