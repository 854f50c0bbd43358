// A conversation's thread row, derived from its stored messages and their local
// classification: who owes a reply, open decisions, escalation and stalls. Runs on the writer
// connection; callers hold the writer lock for the whole call (the sync apply inside its
// transaction, the classifier without one).
#pragma once

#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "storage/connection.h"

namespace vantlecor::storage {

// Rebuilds the channel_threads row of `thread_id` and its participant rows. A thread with no
// stored messages writes nothing. Opens no transaction; "now" is read once from `clock`.
base::Status recompute_thread_state(const Connection& writer, std::string_view thread_id,
                                    const base::Clock& clock = base::real_clock());

}  // namespace vantlecor::storage
