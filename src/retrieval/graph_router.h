// The knowledge-graph router's direct answer in the form shown to the user as a source.
#pragma once

#include "base/clock.h"
#include "retrieval/candidate.h"
#include "storage/graph_router.h"

namespace vantlecor::retrieval {

inline constexpr float kGraphRouterScore = 0.997f;

// Id "graph-router:<key>", source "GraphRouter", the answer's title, its lines joined with
// "\n" (no trailing one), stamped now in UTC.
ContextSource graph_router_evidence(const storage::GraphRouterAnswer& answer,
                                     const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::retrieval
