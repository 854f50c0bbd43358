// Evidence that a commitment may already be done: a payment confirmation or receipt that
// mentions the commitment's reference number (an invoice or order number in its
// description) and arrived after the commitment was made.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantlecor::storage {

class Connection;

// The reference to look for: the longest alphanumeric run of the description (in bytes, the
// last one among equals) that is at least 5 bytes long and holds an ASCII digit. None
// when there is no such run, and then no search is made.
std::optional<std::string> commitment_evidence_token(std::string_view description);

// The date (first 10 characters of the timestamp) of the newest item stamped strictly after
// `after` that the trigram or word index finds for `token` (25 newest rows of each) and whose
// text reads as a payment confirmation. Runs on the caller's connection, under the caller's
// lock. Only a hint: any failure gives none, like finding nothing.
std::optional<std::string> commitment_evidence_search(const Connection& conn, std::string_view token,
                                                      std::string_view after);

}  // namespace vantlecor::storage
