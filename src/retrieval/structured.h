// Questions that count or list messages ("how many e-mails did the billing team send me last
// week", "the last messages I sent Ana") answered exactly from the vault: the plan's person,
// direction, kinds and intent become one filtered count or listing of the synced messages,
// with the chat messages read off the screen beside them, and the rows lead the question's
// ranked evidence. Also the normal form in which message texts and names are compared.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/candidate.h"
#include "retrieval/plan.h"
#include "retrieval/vault_reads.h"

namespace vantlecor::retrieval {

// "  Ada\tLOVELACE\n" reads "ada lovelace" (full Unicode lower-casing). Pure.
std::string collapse_whitespace(std::string_view text);

// The plan's exact answer: for a count, one sentence ("Deterministic count from the vault: 3
// received emails match this query."); for a listing, the newest matching messages and
// captured chat turns (a captured turn that repeats a message's sender and text left out),
// scored 1.0, 0.99, ... in that order; for an existence check with nothing found, one sentence
// saying so. A pronoun as the person counts as none; a nickname the notes know becomes the
// person's name; a person who is a channel name ("Slack") filters by channel. None when the
// plan asks nothing of the kind or a read fails. Each read runs on the pool in turn; once
// `stop` is requested the call returns none without waiting.
std::vector<RetrievalCandidate> structured_count_messages(const plan::StructuredPlan& plan, const VaultReads& reads,
                                                          const std::optional<TimeWindow>& window,
                                                          std::stop_token stop = {});

// The ranked pool with the plan's exact rows at its head: the first 12 rows, the pool less
// those rows (and less screen captures for a recency question about a person), then the rest
// of the rows. The pool unchanged when there are no rows.
std::vector<RetrievalCandidate> structured_retrieve(std::vector<RetrievalCandidate> pool,
                                                    const plan::StructuredPlan& plan, const VaultReads& reads,
                                                    const std::optional<TimeWindow>& window, std::stop_token stop = {});

}  // namespace vantlecor::retrieval
