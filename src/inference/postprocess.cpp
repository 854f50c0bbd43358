#include "inference/postprocess.h"

#include "base/json.h"
#include "base/regex.h"

namespace vantlecor::inference {
namespace {

using base::Regex;

// Removes the first match of `pattern` (anchored at the start) from `text`.
std::string strip_leading_match(const Regex& pattern, std::string_view text) {
  const auto match = pattern.find(text);
  if (!match) return std::string(text);
  std::string out(text.substr(0, match->whole.begin));
  out.append(text.substr(match->whole.end));
  return out;
}

}  // namespace

std::string strip_think_blocks(std::string_view text) {
  static const Regex closed("closed think block", R"((?s)^\s*<think>.*?</think>\s*)");
  static const Regex unclosed("unclosed think block", R"((?s)^\s*<think>.*$)");
  const std::string once = strip_leading_match(closed, text);
  return strip_leading_match(unclosed, once);
}

std::optional<std::string> extract_json_object(std::string_view text) {
  const std::size_t open = text.find('{');
  const std::size_t close = text.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) return std::nullopt;
  const std::string_view slice = text.substr(open, close - open + 1);
  if (!base::parse_json(slice)) return std::nullopt;
  return std::string(slice);
}

}  // namespace vantlecor::inference
