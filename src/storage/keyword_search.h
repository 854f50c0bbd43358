// Full-text search over the word and trigram indexes of content items: a long OR expression is
// pruned to its rarest tokens, both indexes are ranked with weighted bm25, and the two lists
// are merged by item and filtered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/database.h"
#include "storage/search_filter.h"

namespace vantlecor::storage {

// One ranked row of a full-text query (rank: bm25, lower is better).
struct FtsHit {
  std::string id;
  double rank = 0.0;
  std::string source_type;
  std::string source_id;
  std::optional<std::string> app_name;
  std::optional<std::string> title;
  std::string timestamp;
};

// The rows of `table` matching `match`, best first, at most `row_limit`, of the given types.
base::Result<std::vector<FtsHit>> fts_table_query(const Connection& conn, std::string_view table,
                                                  std::string_view match, std::uint32_t row_limit,
                                                  const std::optional<std::vector<std::string>>& source_types);

// User text as one full-text string: in double quotes, with each double quote doubled, so
// that "-", ":", "*", quotes and words such as OR or NEAR are searched for, never read as
// operators or column names. Search commands pass every piece of user text through it.
std::string fts_quote(std::string_view text);

// The word expression with at most 8 alternatives, keeping the rarest tokens of the word index.
std::string prune_word_expression(const Connection& conn, std::string_view expression);

// Items of the word index matching `phrase` (a full-text string, see fts_quote): the single
// value of "content token doc frequency", a negative count read as 0. Errors "prepare / query
// content token doc frequency".
base::Result<std::int64_t> content_token_doc_frequency(const Connection& conn, std::string_view phrase);

// |rank| / (|rank| + 1) in single precision: larger for a better match, within [0, 1).
float keyword_score(double rank);

// At most `limit` hits, best first, each carrying its item's whole text. Blocks; run it on
// the blocking pool.
base::Result<std::vector<ContentChunkHit>> keyword_search(Storage& storage, std::string_view word_expression,
                                                          std::string_view trigram_expression, std::uint32_t limit,
                                                          const SearchFilter* filter);

}  // namespace vantlecor::storage
