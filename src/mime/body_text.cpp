#include "mime/body_text.h"

#include <optional>

#include "base/text.h"

namespace vantlecor::mime {
namespace {

// Replaces every occurrence of `from` in `text` by `to`, left to right, never looking at what
// it has written.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  if (start == 0) return;
  out.append(text, start);
  text = std::move(out);
}

std::string body_text_at(const Part& part, int depth) {
  const std::string type = part.mime_type();
  if (type == "text/plain") return part.decoded_text().value_or("");
  if (type == "text/html") return html_to_text(part.decoded_text().value_or(""));
  if (depth >= kMaxBodyDepth) return {};
  std::optional<std::string> plain;
  std::optional<Part> html;  // stripped only when no plain candidate wins
  for (const Part& child : part.children()) {
    const std::string child_type = child.mime_type();
    if (child_type == "text/plain") {
      if (!plain) plain = child.decoded_text().value_or("");
    } else if (child_type == "text/html") {
      if (!html) html = child;
    } else if (child_type.starts_with("multipart/")) {
      std::string nested = body_text_at(child, depth + 1);
      if (!plain && !base::trim_unicode(nested).empty()) plain = std::move(nested);
    }
  }
  if (plain) return std::move(*plain);
  if (html) return html_to_text(html->decoded_text().value_or(""));
  return {};
}

}  // namespace

std::string mail_body_text(const Part& part) { return body_text_at(part, 0); }

std::string html_to_text(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  bool inside_tag = false;
  bool last_was_space = false;
  auto space = [&] {
    if (!last_was_space) out.push_back(' ');
    last_was_space = true;
  };
  for (char c : html) {
    if (c == '<') {
      inside_tag = true;
    } else if (c == '>') {
      inside_tag = false;
      space();
    } else if (inside_tag || c == '\r') {
    } else if (c == ' ' || c == '\t') {
      space();
    } else if (c == '\n') {
      out.push_back('\n');
      last_was_space = false;
    } else {
      out.push_back(c);
      last_was_space = false;
    }
  }
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}};
  for (const auto& [from, to] : kEntities) replace_all(out, from, to);
  return out;
}

}  // namespace vantlecor::mime
