// A small reader and matcher for GBNF grammars, the form the local model server constrains
// its output with. It reads what that server reads (rules, literals with escapes, character
// classes, groups, alternation, `?`, `*`, `+`, comments) with the same line rule: a rule ends at
// the line end unless the line end is inside parentheses or follows "|". Tests use it to check
// a grammar parses at all (the server ignores one it cannot parse) and what it accepts.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::test {

class GbnfGrammar {
 public:
  struct Node;

  // Fails with the reason and the byte offset where reading stopped.
  static base::Result<GbnfGrammar> parse(std::string_view text);

  // True when the rule `root` matches the whole of `text`.
  bool accepts(std::string_view text, const std::string& root = "root") const;
  bool has_rule(const std::string& name) const { return rules_.contains(name); }

 private:
  std::map<std::string, std::shared_ptr<const Node>> rules_;
};

}  // namespace vantlecor::test
