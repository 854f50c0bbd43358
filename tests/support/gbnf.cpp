#include "support/gbnf.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/text.h"

namespace vantlecor::test {

struct GbnfGrammar::Node {
  enum class Kind { Literal, Class, Ref, Seq, Alt, Repeat } kind = Kind::Seq;
  std::string literal;                                // Literal: UTF-8 bytes
  bool negated = false;                               // Class
  std::vector<std::pair<char32_t, char32_t>> ranges;  // Class
  std::string name;                                   // Ref
  std::vector<std::shared_ptr<const Node>> items;     // Seq, Alt, Repeat (one item)
  int min = 0;                                        // Repeat
  int max = -1;                                       // Repeat; -1 unbounded
};

namespace {

using GbnfNode = GbnfGrammar::Node;
using GbnfNodePtr = std::shared_ptr<const GbnfNode>;

struct GbnfError {
  std::string message;
  std::size_t at;
};

bool gbnf_is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// One code point of `s` at `at` (UTF-8), moving `at`; U+FFFD for an ill-formed byte.
char32_t gbnf_next_code_point(std::string_view s, std::size_t& at) {
  const auto b = static_cast<unsigned char>(s[at]);
  int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  if (extra < 0 || at + extra >= s.size() + (extra == 0 ? 1 : 0)) {
    ++at;
    return 0xFFFD;
  }
  char32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
  ++at;
  for (int i = 0; i < extra; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[at++]) & 0x3F);
  return cp;
}

class GbnfReader {
 public:
  explicit GbnfReader(std::string_view text) : s_(text) {}

  std::map<std::string, GbnfNodePtr> read() {
    std::map<std::string, GbnfNodePtr> rules;
    space(true);
    while (at_ < s_.size()) {
      const std::string name = read_name();
      space(false);
      if (s_.substr(at_, 3) != "::=") throw GbnfError{"expecting ::=", at_};
      at_ += 3;
      space(true);
      rules[name] = alternates(false);
      if (at_ < s_.size() && s_[at_] == '\r')
        at_ += (at_ + 1 < s_.size() && s_[at_ + 1] == '\n') ? 2 : 1;
      else if (at_ < s_.size() && s_[at_] == '\n')
        ++at_;
      else if (at_ < s_.size())
        throw GbnfError{"expecting newline or end", at_};
      space(true);
    }
    return rules;
  }

 private:
  char peek() const { return at_ < s_.size() ? s_[at_] : '\0'; }

  void space(bool newline_ok) {
    while (at_ < s_.size()) {
      const char c = s_[at_];
      if (c == '#') {
        while (at_ < s_.size() && s_[at_] != '\r' && s_[at_] != '\n') ++at_;
      } else if (c == ' ' || c == '\t' || (newline_ok && (c == '\r' || c == '\n'))) {
        ++at_;
      } else {
        return;
      }
    }
  }

  std::string read_name() {
    const std::size_t start = at_;
    while (at_ < s_.size() && gbnf_is_name_char(s_[at_])) ++at_;
    if (at_ == start) throw GbnfError{"expecting name", at_};
    return std::string(s_.substr(start, at_ - start));
  }

  std::uint32_t hex(int digits) {
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = peek();
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) throw GbnfError{"expecting hex digit", at_};
      v = v * 16 + static_cast<std::uint32_t>(d);
      ++at_;
    }
    return v;
  }

  char32_t read_char() {
    if (at_ >= s_.size()) throw GbnfError{"unexpected end of input", at_};
    if (s_[at_] != '\\') return gbnf_next_code_point(s_, at_);
    ++at_;
    const char e = peek();
    ++at_;
    switch (e) {
      case 'x': return hex(2);
      case 'u': return hex(4);
      case 'U': return hex(8);
      case 't': return '\t';
      case 'r': return '\r';
      case 'n': return '\n';
      case '\\':
      case '"':
      case '[':
      case ']': return static_cast<char32_t>(e);
      default: throw GbnfError{"unknown escape", at_ - 1};
    }
  }

  GbnfNodePtr alternates(bool nested) {
    auto alt = std::make_shared<GbnfNode>();
    alt->kind = GbnfNode::Kind::Alt;
    alt->items.push_back(sequence(nested));
    while (peek() == '|') {
      ++at_;
      space(true);
      alt->items.push_back(sequence(nested));
    }
    return alt;
  }

  GbnfNodePtr sequence(bool nested) {
    auto seq = std::make_shared<GbnfNode>();
    seq->kind = GbnfNode::Kind::Seq;
    auto& items = seq->items;
    for (;;) {
      const char c = peek();
      if (c == '"') {
        ++at_;
        auto lit = std::make_shared<GbnfNode>();
        lit->kind = GbnfNode::Kind::Literal;
        while (peek() != '"') {
          if (at_ >= s_.size()) throw GbnfError{"unterminated literal", at_};
          base::append_utf8(lit->literal, read_char());
        }
        ++at_;
        items.push_back(lit);
        space(nested);
      } else if (c == '[') {
        ++at_;
        auto cls = std::make_shared<GbnfNode>();
        cls->kind = GbnfNode::Kind::Class;
        if (peek() == '^') {
          cls->negated = true;
          ++at_;
        }
        while (peek() != ']') {
          if (at_ >= s_.size()) throw GbnfError{"unterminated character class", at_};
          const char32_t first = read_char();
          char32_t last = first;
          if (peek() == '-' && at_ + 1 < s_.size() && s_[at_ + 1] != ']') {
            ++at_;
            last = read_char();
          }
          cls->ranges.emplace_back(first, last);
        }
        ++at_;
        items.push_back(cls);
        space(nested);
      } else if (gbnf_is_name_char(c)) {
        auto ref = std::make_shared<GbnfNode>();
        ref->kind = GbnfNode::Kind::Ref;
        ref->name = read_name();
        items.push_back(ref);
        space(nested);
      } else if (c == '(') {
        ++at_;
        space(true);
        items.push_back(alternates(true));
        if (peek() != ')') throw GbnfError{"expecting ')'", at_};
        ++at_;
        space(nested);
      } else if (c == '*' || c == '+' || c == '?') {
        if (items.empty()) throw GbnfError{"expecting preceding item to */+/?", at_};
        auto rep = std::make_shared<GbnfNode>();
        rep->kind = GbnfNode::Kind::Repeat;
        rep->items.push_back(items.back());
        rep->min = c == '+' ? 1 : 0;
        rep->max = c == '?' ? 1 : -1;
        items.back() = rep;
        ++at_;
        space(nested);
      } else {
        return seq;
      }
    }
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// Every end position reachable by matching `node` from `at`; rule results memoised.
class GbnfMatcher {
 public:
  GbnfMatcher(const std::map<std::string, GbnfNodePtr>& rules, std::string_view text) : rules_(rules), text_(text) {}

  std::set<std::size_t> ends(const GbnfNode& node, std::size_t at) {
    switch (node.kind) {
      case GbnfNode::Kind::Literal:
        if (text_.substr(at).starts_with(node.literal)) return {at + node.literal.size()};
        return {};
      case GbnfNode::Kind::Class: {
        if (at >= text_.size()) return {};
        std::size_t next = at;
        const char32_t cp = gbnf_next_code_point(text_, next);
        bool in = false;
        for (const auto& [lo, hi] : node.ranges) in = in || (cp >= lo && cp <= hi);
        if (in != node.negated) return {next};
        return {};
      }
      case GbnfNode::Kind::Ref: {
        const auto key = std::make_pair(node.name, at);
        if (const auto it = memo_.find(key); it != memo_.end()) return it->second;
        const auto rule = rules_.find(node.name);
        if (rule == rules_.end()) return {};
        memo_[key] = {};  // no left recursion in the grammars checked
        auto result = ends(*rule->second, at);
        memo_[key] = result;
        return result;
      }
      case GbnfNode::Kind::Seq: {
        std::set<std::size_t> current{at};
        for (const auto& item : node.items) {
          std::set<std::size_t> next;
          for (const std::size_t p : current) next.merge(ends(*item, p));
          current = std::move(next);
          if (current.empty()) break;
        }
        return current;
      }
      case GbnfNode::Kind::Alt: {
        std::set<std::size_t> out;
        for (const auto& item : node.items) out.merge(ends(*item, at));
        return out;
      }
      case GbnfNode::Kind::Repeat: {
        std::set<std::size_t> out;
        std::set<std::size_t> frontier{at};
        if (node.min == 0) out.insert(at);
        for (int count = 1; !frontier.empty() && (node.max < 0 || count <= node.max); ++count) {
          std::set<std::size_t> next;
          for (const std::size_t p : frontier) {
            for (const std::size_t e : ends(*node.items.front(), p)) {
              if (e != p && !out.contains(e)) next.insert(e);
            }
          }
          if (count >= node.min) out.insert(next.begin(), next.end());
          frontier = std::move(next);
        }
        return out;
      }
    }
    return {};
  }

 private:
  const std::map<std::string, GbnfNodePtr>& rules_;
  std::string_view text_;
  std::map<std::pair<std::string, std::size_t>, std::set<std::size_t>> memo_;
};

}  // namespace

base::Result<GbnfGrammar> GbnfGrammar::parse(std::string_view text) {
  GbnfGrammar grammar;
  try {
    grammar.rules_ = GbnfReader(text).read();
  } catch (const GbnfError& e) {
    return base::fail(fmt::format("{} at byte {}", e.message, e.at));
  }
  // The server refuses a grammar that names a rule it does not define.
  std::vector<const GbnfNode*> pending;
  for (const auto& [name, node] : grammar.rules_) pending.push_back(node.get());
  while (!pending.empty()) {
    const GbnfNode* node = pending.back();
    pending.pop_back();
    if (node->kind == GbnfNode::Kind::Ref && !grammar.rules_.contains(node->name))
      return base::fail(fmt::format("undefined rule identifier '{}'", node->name));
    for (const auto& item : node->items) pending.push_back(item.get());
  }
  return grammar;
}

bool GbnfGrammar::accepts(std::string_view text, const std::string& root) const {
  const auto rule = rules_.find(root);
  if (rule == rules_.end()) return false;
  GbnfMatcher matcher(rules_, text);
  return matcher.ends(*rule->second, 0).contains(text.size());
}

}  // namespace vantlecor::test
