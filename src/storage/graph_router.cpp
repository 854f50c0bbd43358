#include "storage/graph_router.h"

#include <set>

#include "base/text.h"
#include "contacts/entity_kind.h"
#include "intelligence/entity_hash.h"
#include "storage/contact_lookups.h"
#include "storage/fixed_regex.h"
#include "storage/relationship_triples.h"

namespace vantlecor::storage {

namespace {

constexpr std::int64_t kRouteTripleLimit = 12;
constexpr std::size_t kRoutePeopleLimit = 3;

// The engine's own \s leaves out a few white-space characters, so \s is spelled as the
// White_Space property throughout.
const FixedRegex kWhoBlocked(R"(\bwho(?:'s| is| are)?[\p{White_Space}]+(?:currently[\p{White_Space}]+)?blocked\b)");
const FixedRegex kReportsTo(
    R"(\bwho[\p{White_Space}]+reports?[\p{White_Space}]+to[\p{White_Space}]+([a-zA-Z][\w\p{White_Space}'.\-]{1,40}))");
const FixedRegex kWorksAt(
    R"(\bwho[\p{White_Space}]+(?:works|is)[\p{White_Space}]+(?:at|for)[\p{White_Space}]+([a-zA-Z][\w\p{White_Space}'.\-]{1,40}))");
const FixedRegex kWorksOn(
    R"(\bwhat[\p{White_Space}]+(?:does|is)[\p{White_Space}]+([a-zA-Z][\w\p{White_Space}'.\-]{1,40}?)[\p{White_Space}]+(?:work(?:ing)?[\p{White_Space}]+on|do)\b)");
const FixedRegex kWhoCompleted(
    R"(\bwho[\p{White_Space}]+(?:completed|finished|delivered)[\p{White_Space}]+([a-zA-Z][\w\p{White_Space}'.\-]{1,60}))");
const FixedRegex kWhatPromised(R"(\bwhat[\p{White_Space}]+(?:have|did)[\p{White_Space}]+i[\p{White_Space}]+promis)");

using Triples = std::vector<RelationshipTriple>;

// A query's triples; a failed query counts as none.
Triples triples_or_none(base::Result<Triples> read) { return read ? std::move(*read) : Triples{}; }

// The first capture of the first match, trimmed; none without a match.
std::optional<std::string> captured_name(const FixedRegex& regex, std::string_view question) {
  auto groups = regex.find(question);
  if (!groups || groups->size() < 2) return std::nullopt;
  return std::string(base::trim_unicode((*groups)[1]));
}

template <class Line>
std::optional<GraphRouterAnswer> route_answer(std::string_view router, std::string label, std::string header,
                                              const Triples& triples, Line&& line) {
  if (triples.empty()) return std::nullopt;
  std::vector<std::string> lines{std::move(header)};
  for (const auto& t : triples) lines.push_back("  - " + line(t));
  return GraphRouterAnswer{.key = std::string(router), .title = std::move(label), .lines = std::move(lines)};
}

// What the named people work on, owns or are assigned, each fact once.
Triples work_in_flight(Storage& storage, std::string_view name, const base::Clock& clock) {
  Triples out;
  std::set<std::int64_t> seen;
  const std::vector<std::string> predicates = {"works_on", "owns", "assigned_to"};
  for (const auto& person : resolve_people_by_name(storage, name, clock)) {
    for (auto& t : triples_or_none(
             query_active_triples_by_subject_predicates(storage, person.entity_hash, predicates, kRouteTripleLimit))) {
      if (seen.insert(t.id).second) out.push_back(std::move(t));
    }
  }
  return out;
}

std::string predicate_and_object(const RelationshipTriple& t) { return t.predicate + ": " + t.object_value; }

}  // namespace

std::vector<PersonRef> resolve_people_by_name(Storage& storage, std::string_view name, const base::Clock& clock) {
  auto found = search_contacts_by_name(storage, name, kRoutePeopleLimit, clock);
  if (!found) return {};
  std::vector<PersonRef> people;
  for (const auto& row : *found) {
    if (!row.email_address || row.email_address->empty()) continue;
    people.push_back({.identity_id = row.identity_id,
                      .entity_hash = intelligence::sender_entity_hash(*row.email_address),
                      .display_name = row.display_name ? *row.display_name : std::string(base::trim_unicode(name)),
                      .is_self = false,
                      .is_automated = contacts::is_automated_sender(*row.email_address)});
  }
  return people;
}

std::optional<GraphRouterAnswer> graph_router_answer(std::string_view question, Storage& storage,
                                                     const base::Clock& clock) {
  const std::string q = base::to_lower(base::trim_unicode(question));
  if (q.empty()) return std::nullopt;

  if (kWhoBlocked.find(q)) {
    const auto triples = triples_or_none(query_active_triples_by_predicate(storage, "blocked_by", kRouteTripleLimit));
    if (auto answer = route_answer(
            "who_blocked", "Currently blocked", "Currently blocked (from your knowledge graph):", triples,
            [](const RelationshipTriple& t) { return t.subject_display_name + " is blocked by " + t.object_value; }))
      return answer;
  }
  if (auto name = captured_name(kReportsTo, q)) {
    const auto triples = triples_or_none(query_active_triples_by_predicate_object_like(storage, "reports_to", *name));
    if (auto answer = route_answer(
            "reports_to", "Reports to " + *name, "People who report to " + *name + ":", triples,
            [](const RelationshipTriple& t) { return t.subject_display_name + " (reports_to " + t.object_value + ")"; }))
      return answer;
  }
  if (auto name = captured_name(kWorksAt, q)) {
    const auto triples = triples_or_none(query_active_triples_by_predicate_object_like(storage, "works_at", *name));
    if (auto answer = route_answer(
            "works_at", "People at " + *name, "People at " + *name + ":", triples,
            [](const RelationshipTriple& t) { return t.subject_display_name + " (works_at " + t.object_value + ")"; }))
      return answer;
  }
  if (auto name = captured_name(kWorksOn, q)) {
    const auto triples = work_in_flight(storage, *name, clock);
    if (auto answer = route_answer("works_on", *name + " \u2014 work in flight",
                                   "What " + *name + " is working on:", triples, predicate_and_object))
      return answer;
  }
  if (auto name = captured_name(kWhoCompleted, q)) {
    const auto triples = triples_or_none(query_active_triples_by_predicate_object_like(storage, "completed", *name));
    if (auto answer = route_answer(
            "who_completed", "Completed: " + *name, "Who completed something matching '" + *name + "':", triples,
            [](const RelationshipTriple& t) { return t.subject_display_name + " completed " + t.object_value; }))
      return answer;
  }
  if (kWhatPromised.find(q)) {
    const auto triples = triples_or_none(
        query_active_outbound_triples_by_predicates(storage, {"promised", "requested"}, kRouteTripleLimit));
    return route_answer("what_promised", "Your commitments", "Commitments you made (from your sent mail):", triples,
                        predicate_and_object);
  }
  return std::nullopt;
}

}  // namespace vantlecor::storage
