#include "inference/prompt.h"

#include <algorithm>
#include <array>

namespace vantlecor::inference {
namespace {

constexpr std::array<std::string_view, 3> kChatMarkers = {"<|im_start|>", "<|im_end|>", "</s>"};
constexpr std::string_view kZeroWidthSpace = "\u200B";

// The first marker at or after `from`, with its position; none when there is none.
std::optional<std::pair<std::size_t, std::string_view>> first_chat_marker(std::string_view text, std::size_t from) {
  std::optional<std::pair<std::size_t, std::string_view>> best;
  for (std::string_view marker : kChatMarkers) {
    const std::size_t at = text.find(marker, from);
    if (at != std::string_view::npos && (!best || at < best->first)) best = std::make_pair(at, marker);
  }
  return best;
}

}  // namespace

std::string defuse_chat_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (auto found = first_chat_marker(text, from)) {
    const auto [at, marker] = *found;
    out.append(text.substr(from, at - from + 1));
    out.append(kZeroWidthSpace);
    out.append(marker.substr(1));
    from = at + marker.size();
  }
  out.append(text.substr(from));
  // The inserted space sits inside each marker found, and no marker contains one, so none can
  // form across a break: the result holds no marker.
  return out;
}

std::string render_chatml(const std::optional<std::string>& system, const std::vector<ChatMessage>& messages) {
  std::string out = "<|im_start|>system\n";
  out += defuse_chat_markers(system ? std::string_view(*system) : kLocalSystemPrompt);
  out += "\n<|im_end|>\n";
  for (const ChatMessage& m : messages) {
    out += "<|im_start|>";
    out += chat_role_name(m.role);
    out += '\n';
    out += defuse_chat_markers(m.content);
    out += "\n<|im_end|>\n";
  }
  out += "<|im_start|>assistant\n<think>\n\n</think>\n\n";
  return out;
}

base::Status check_prompt_template(PromptTemplate t) {
  if (t == PromptTemplate::Qwen) return {};
  std::string text = "not implemented: PromptTemplate::";
  text += prompt_template_name(t);
  text += " is not yet implemented \u2014 see ADR-002";
  return base::fail(std::move(text));
}

std::string fill_prompt_once(std::string_view templ,
                             std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(templ.size() + 4096);
  std::size_t at = 0;
  while (at < templ.size()) {
    const std::size_t open = templ.find('{', at);
    if (open == std::string_view::npos) break;
    out.append(templ.substr(at, open - at));
    bool filled = false;
    for (const auto& [name, value] : values) {
      if (templ.substr(open + 1).starts_with(name) && templ.substr(open + 1 + name.size()).starts_with('}')) {
        out.append(value);
        at = open + name.size() + 2;
        filled = true;
        break;
      }
    }
    if (!filled) {
      out += '{';
      at = open + 1;
    }
  }
  out.append(templ.substr(std::min(at, templ.size())));
  return out;
}

}  // namespace vantlecor::inference
