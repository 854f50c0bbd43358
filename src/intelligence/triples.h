// Relationship facts as extractors hand them over: the record both triple extractors return,
// the record the cloud's screen extraction returns, and the fixed predicate vocabulary with
// what each predicate means to the store (single-valued, kept from captures, the kind of
// entity its object names). Pure; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vantlecor::intelligence {

// One extracted fact. `valid_from` is stored as the extractor wrote it.
struct TripleInput {
  std::string subject;
  std::string predicate;
  std::string object;
  std::optional<std::string> valid_from;
  double confidence = 0.0;
  bool operator==(const TripleInput&) const = default;
};

// One fact the cloud found on a screen or in a transcript.
struct RelationshipTripleWire {
  std::string subject_display_name;
  std::string predicate;
  std::string object_value;
  double confidence = 0.0;
  std::optional<std::string> deadline;
  std::optional<std::string> valid_from;
  bool operator==(const RelationshipTripleWire&) const = default;
};

// The 22 predicates, exact lower-case English words, in their fixed order.
inline constexpr std::array<std::string_view, 22> kPredicates = {
    "works_on",   "owns",      "assigned_to",     "completed",         "blocks",       "depends_on",
    "blocked_by", "works_at",  "reports_to",      "collaborates_with", "is_client_of", "is_vendor_of",
    "promised",   "requested", "deadline",        "prefers",           "dislikes",     "available_at",
    "email_is",   "phone_is",  "slack_handle_is", "location_is"};

// Byte for byte, case-sensitive.
bool is_known_predicate(std::string_view predicate);
// A subject holds one value at a time: a new fact ends the earlier one.
bool is_single_valued_predicate(std::string_view predicate);
// The six relationship predicates kept from screen captures and meetings.
bool is_capture_predicate(std::string_view predicate);

enum class EntityKind { Person, Organisation };
// The kind of entity the object of a fact names, for the predicates whose objects are linked
// to people and organisations; none for the rest.
std::optional<EntityKind> reconciled_object_kind(std::string_view predicate);

}  // namespace vantlecor::intelligence
