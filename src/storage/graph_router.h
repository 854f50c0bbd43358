// Direct answers to six shapes of question about people (who is blocked, who reports to or
// works at someone, what someone works on, who completed something, what the user
// promised), read straight from the relationship triples as one ready-made answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace vantlecor::storage {

struct Storage;

// A person found by name, keyed as their facts are filed.
struct PersonRef {
  std::optional<std::int64_t> identity_id;
  std::string entity_hash;  // the sender entity hash of the person's e-mail address
  std::string display_name;
  bool is_self = false;  // whether this is the user; never set by a lookup by name
  bool is_automated = false;
};

// Up to three people whose name, address or alias contains `name`, skipping those without an
// e-mail address. A failed search gives none.
std::vector<PersonRef> resolve_people_by_name(Storage& storage, std::string_view name,
                                              const base::Clock& clock = base::real_clock());

// One route's answer: the route's key ("who_blocked", "what_promised", ...), the title shown
// with it, and its lines (a header, then one line per fact).
struct GraphRouterAnswer {
  std::string key;
  std::string title;
  std::vector<std::string> lines;
  bool operator==(const GraphRouterAnswer&) const = default;
};

// The answer of the first route whose pattern matches the question and whose query finds
// facts; none when no route answers. Never fails: a failed query passes to the next route.
std::optional<GraphRouterAnswer> graph_router_answer(std::string_view question, Storage& storage,
                                                     const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::storage
