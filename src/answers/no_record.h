// The deterministic checks around an answer: whether it is grounded in the evidence it was
// written from (its long quotes, the question's names and its dollar amounts must all be found
// there), the honest "no record" reply when it is not, the extractors the checks share, and
// the advice for a local server whose context is too small.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlecor::answers {

// The matching form of a text: letters and digits lower-cased (full Unicode mapping), every run
// of anything else one space, none at either end. "I don’t have any record." reads
// "i don t have any record".
std::string normalize_match_text(std::string_view text);

// The phrases between double quotes (straight or curly, any of them opening or closing),
// empty ones included; a phrase left open at the end is dropped.
std::vector<std::string> answer_quoted_spans(std::string_view text);

// Every dollar amount of the text in cents, in order; "$1,200", "$1200.00" and "$ 1200" are
// 120000, "$3.5" is 350. An amount whose parts do not fit 64 bits is skipped.
std::vector<std::int64_t> answer_dollar_amounts(std::string_view text);

// "I don't have any record of …" naming the question's capitalised names, or "that".
std::string no_record_reply(std::string_view question);

// Nothing when the answer passes, else no_record_reply(question). The answer passes with no
// evidence, when blank, or when it is short and already says there is no record.
std::optional<std::string> no_record_check(std::string_view answer, const std::vector<std::string_view>& evidence,
                                           std::string_view question);

// The advice for a local server's "request (N tokens) exceeds the available context size (M
// tokens)" error; nothing for any other error text.
std::optional<std::string> context_overflow_message(std::string_view error_text);

}  // namespace vantlecor::answers
