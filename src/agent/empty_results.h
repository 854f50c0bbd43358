// Whether a run's pre-fanned tool calls all came back empty, so that a search that found
// nothing can be told from one that found material. Pure; reads the results in place.
#pragma once

#include <span>

#include "agent/prefan.h"

namespace vantlecor::agent {

// True when every outcome that carries a result is empty (an empty list included); false at the
// first one with content. A result is empty by its non-negative integer "count" when it has
// one, else by the first of "notes", "messages", "documents", "captures", "events",
// "transcripts", "contacts", "results" and "commitments" that holds an array. Anything else
// counts as content: a result that is no object, none of those members, or a "commitments" that
// is no array.
bool tool_results_item_count(std::span<const PrefanResult> outcomes);

}  // namespace vantlecor::agent
