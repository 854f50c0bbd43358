// The words of a question as retrieval sees them: runs of letters and digits (any script)
// with the joining characters "-", ".", "@" and "_" inside and at either end, so an e-mail
// address, a hyphenated word, a version number and a sentence's last word with its full stop
// each stay one word. Every other character, an ill-formed byte included, separates words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantlecor::retrieval {

// The maximal runs of `text` whose characters all satisfy `inside`, in order, as views into
// it; an ill-formed byte is never inside. One pass.
std::vector<std::string_view> character_runs(std::string_view text, bool (*inside)(char32_t));

// The word runs of `text`, in order, as views into it. One pass.
std::vector<std::string_view> word_runs(std::string_view text);

// The question's content words, in order, repeats kept: each run lower-cased (full Unicode),
// less those under 2 bytes and the 53 stop words ("what", "did", "about", "the", ...).
// "What did Anna say about the Q3 budget?" gives anna, say, q3, budget.
std::vector<std::string> query_content_words(std::string_view text);

}  // namespace vantlecor::retrieval
