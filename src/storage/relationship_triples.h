// Reads of the facts about people kept as relationship triples (subject, predicate, object):
// only active triples (not ended), selected by subject, predicate, object text, a set of
// predicates, the user's sent messages or free text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

struct RelationshipTriple {
  std::int64_t id = 0;
  std::optional<std::string> server_triple_id;
  std::optional<std::int64_t> subject_identity_id;
  std::string subject_entity_hash;
  std::string subject_display_name;
  std::string predicate;
  std::optional<std::int64_t> object_identity_id;
  std::optional<std::string> object_entity_hash;
  std::string object_value;
  std::string valid_from;
  std::optional<std::string> ended_at;
  std::optional<std::string> ended_reason;
  std::optional<std::int64_t> superseded_by_triple_id;
  std::optional<std::int64_t> source_message_id;
  double extraction_confidence = 0.0;
  std::string source_channel;
  std::string sensitivity_tier;
  std::string extractor;
  std::string created_at;
};

// Every active triple of a subject, newest stored first.
base::Result<std::vector<RelationshipTriple>> query_active_triples_by_subject(Storage& storage,
                                                                              std::string_view subject_entity_hash);

// Every active triple whose object is the entity `object_entity_hash`, newest stored first.
base::Result<std::vector<RelationshipTriple>> query_active_triples_by_object(Storage& storage,
                                                                             std::string_view object_entity_hash);

// Active triples of one predicate, latest `valid_from` first.
base::Result<std::vector<RelationshipTriple>> query_active_triples_by_predicate(Storage& storage,
                                                                                std::string_view predicate,
                                                                                std::int64_t limit);

// Active triples of one predicate whose object contains `object_text` (trimmed, lower-cased,
// taken literally), at most 12.
base::Result<std::vector<RelationshipTriple>> query_active_triples_by_predicate_object_like(
    Storage& storage, std::string_view predicate, std::string_view object_text);

base::Result<std::vector<RelationshipTriple>> query_active_triples_by_subject_predicates(
    Storage& storage, std::string_view subject_entity_hash, const std::vector<std::string>& predicates,
    std::int64_t limit);

// Active triples taken from messages the user sent. Runs on the writer connection.
base::Result<std::vector<RelationshipTriple>> query_active_outbound_triples_by_predicates(
    Storage& storage, const std::vector<std::string>& predicates, std::int64_t limit);

// Active triples whose subject name or object contains any of `texts` (ignoring case), newest
// stored first. No texts or a limit of 0 gives nothing without reading the database.
base::Result<std::vector<RelationshipTriple>> query_active_triples_matching_text(Storage& storage,
                                                                                 const std::vector<std::string>& texts,
                                                                                 std::uint32_t limit);

}  // namespace vantlecor::storage
