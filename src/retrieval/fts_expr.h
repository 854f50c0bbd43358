// The match expressions of the vault's two full-text indexes, built from a free-text
// question: any of its words for the word index (long words also as prefixes), the whole
// question as one phrase for the trigram index. Both are bound as parameters of the search;
// every word is quoted, so no character of the question acts as match syntax.
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::retrieval {

// A quoted phrase that matches no indexed text: what a question with nothing to search for
// becomes, so the search runs and finds nothing instead of failing on an empty expression.
inline constexpr std::string_view kFtsEmptyQuerySentinel = "\"___fts5_empty_query_sentinel___\"";

// Each word run of 2 bytes or more, lower-cased and quoted, with a prefix star after words of
// more than 6 characters, joined by " OR " in order (repeats kept); the sentinel when none.
// "Quarterly budget review for Q3, pls!" gives "quarterly"* OR "budget" OR "review" OR "for"
// OR "q3" OR "pls".
std::string fts_or_query(std::string_view question);

// The question without double quotes and stars, trimmed, as one quoted phrase (case and other
// punctuation kept); the sentinel when nothing is left.
std::string fts_trigram_phrase(std::string_view question);

}  // namespace vantlecor::retrieval
