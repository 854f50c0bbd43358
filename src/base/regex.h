// A fixed regular expression, compiled once with Unicode classes and word
// boundaries (PCRE2 with UTF and UCP, JIT where the machine has it). Ill-formed UTF-8 in the
// subject is matched as it stands rather than refused. Immutable after construction, so one
// compiled pattern serves every thread; each search brings its own match data.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vantlecor::base {

// Byte range of a match or capture group in the subject.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
};

struct RegexMatch {
  Span whole;
  std::vector<std::optional<Span>> groups;  // group 1 at index 0; none when it took no part

  std::string_view group(std::string_view subject, std::size_t n) const;  // empty when absent
};

class Regex {
 public:
  // Compiles `pattern`; a pattern that does not compile is a programming error that stops
  // the program with "{name} regex compiles".
  Regex(std::string_view name, std::string_view pattern);
  // Compiles a pattern that comes from elsewhere: one that does not compile is an error with
  // the library's message and the offset where it stopped.
  static Result<std::unique_ptr<Regex>> compile(std::string_view name, std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The first match that starts at or after byte `from`, if any.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t from = 0) const;
  // As find, but a search the library could not finish (a match, depth or memory limit) is
  // an error naming the pattern and the library's reason rather than "no match".
  Result<std::optional<RegexMatch>> find_checked(std::string_view subject, std::size_t from = 0) const;
  // True when the pattern matches anywhere in `subject`.
  bool search(std::string_view subject) const;
  // Every match, left to right, each search resuming where the previous match ended.
  std::vector<RegexMatch> find_all(std::string_view subject) const;
  // Appends to the output what stands in place of one match.
  using Replacer = std::function<void(std::string& out, const RegexMatch& match)>;
  // A check on a match the pattern alone cannot state cheaply (what precedes it, say): false
  // means there is no match where this one starts, and the search goes on from the next
  // character.
  using Acceptor = std::function<bool(std::string_view subject, const RegexMatch& match)>;
  // `subject` with each match that `accept` takes (all, when it is empty) replaced by what
  // `replace` appends for it, the text between matches copied as it stands, written into
  // `out`: cleared first and its capacity kept, so one buffer serves pass after pass. One
  // linear walk. False when nothing matched: `out` is then left empty and nothing was copied.
  // A search the library could not finish is an error naming the pattern; `out` then holds
  // the result up to where that search began and nothing after it. `subject` must not view
  // `out`.
  Result<bool> replace_all_into(std::string_view subject, std::string& out, const Replacer& replace,
                                const Acceptor& accept) const;

 private:
  struct Compiled;
  Regex(std::string_view name, std::unique_ptr<Compiled> compiled);
  std::string name_;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace vantlecor::base
