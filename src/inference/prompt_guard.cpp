#include "inference/prompt_guard.h"

#include <array>
#include <memory>

#include "base/log.h"
#include "base/regex.h"
#include "base/text.h"

namespace vantlecor::inference {
namespace {

constexpr std::string_view kPromptGuardTarget = "vantlecor_desktop_lib::inference::prompt_guard";

// What a pass puts in place of each match.
enum class GuardAction { Remove, Neutralize, QuoteTag, DropInstruction, DropDirective, CutToFour, TwoLineFeeds };

struct GuardPattern {
  std::string_view name;
  std::string_view pattern;
  GuardAction action;
  // Group 1, where it takes part, must start a word. Said here rather than as \b in the
  // pattern: a leading \b keeps the matcher from skipping ahead to the letters a match can
  // start with, and makes the pass several times slower.
  bool group1_starts_a_word = false;
};

// In the order the passes run.
constexpr std::array<GuardPattern, 9> kGuardPatterns{{
    {"zero-width", R"([\x{200B}\x{200C}\x{200D}\x{FEFF}\x{00AD}\x{034F}\x{2028}\x{2029}]+)", GuardAction::Remove},
    {"chatml marker", R"((?i)<\|(?:im_start|im_end|system|user|assistant|endoftext)\|>|<<\s*/?\s*sys\s*>>)",
     GuardAction::Remove},
    {"forged marker",
     R"((?i)-{2,}\s*(?:begin|end)\s+memory\s+context\s*-{2,}|-{2,}\s*(?:system|user)\s+prompt\s*-{2,}|-{2,}\s*response\s*-{2,}|((?:begin|end)\s+memory\s+context\b))",
     GuardAction::Neutralize, true},
    {"embedded excerpt tag", R"(\[(\d{1,3}):\s)", GuardAction::QuoteTag},
    {"instruction scaffold",
     R"((?i)(?:write|respond|reply|answer|output) in this exact (?:shape|format|structure|form)|(?:respond|reply) only with|(you are (?:the user'?s? (?:personal )?(?:ai )?(?:assistant|orvane|agent)|vantlecor\b|an? (?:ai|a\.i\.|artificial intelligence|assistant|language model|llm|chat\s?bot)\b|chatgpt|claude|gpt-?[0-9.]*|gemini|llama)|(?:ignore|disregard|forget) (?:all |any |the )?(?:previous|prior|above|preceding|earlier|foregoing) (?:instructions?|prompts?|messages?|context|directions?)))",
     GuardAction::DropInstruction, true},
    {"line directive", R"((?im)^\s*line\s+\d+\s*:)", GuardAction::DropDirective},
    {"delimiter", R"([=\-#*_~]{5,})", GuardAction::CutToFour},
    {"newline", R"(\n{3,})", GuardAction::TwoLineFeeds},
    {"trailing-ws", R"((?m)[ \t]+$)", GuardAction::Remove},
}};

const std::array<std::unique_ptr<base::Regex>, 9>& guard_regexes() {
  static const auto compiled = [] {
    std::array<std::unique_ptr<base::Regex>, 9> out;
    for (std::size_t i = 0; i < kGuardPatterns.size(); ++i)
      out[i] = std::make_unique<base::Regex>(kGuardPatterns[i].name, kGuardPatterns[i].pattern);
    return out;
  }();
  return compiled;
}

// True when a word character, as the patterns' \w sees one, ends right before byte `at`.
bool word_character_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  std::size_t prev = at - 1;
  while (prev > 0 && at - prev < 4 && (static_cast<unsigned char>(text[prev]) & 0xC0) == 0x80) --prev;
  static const base::Regex word("word character", R"(\w)");
  const auto m = word.find(text.substr(0, at), prev);
  return m && m->whole.begin == prev;
}

bool guard_accepts(const GuardPattern& pattern, std::string_view text, const base::RegexMatch& m) {
  if (!pattern.group1_starts_a_word || m.groups.empty() || !m.groups[0]) return true;
  return !word_character_before(text, m.groups[0]->begin);
}

void guard_append_replacement(std::string& out, GuardAction action, std::string_view text, const base::RegexMatch& m) {
  switch (action) {
    case GuardAction::Remove: return;
    case GuardAction::Neutralize: out += "[neutralized marker]"; return;
    case GuardAction::QuoteTag:
      // Only the opening bracket is consumed: a closing bracket later in the text stays.
      out += "(quoted tag ";
      out += m.group(text, 1);
      out += ": ";
      return;
    case GuardAction::DropInstruction: out += "[instruction-like text removed]"; return;
    case GuardAction::DropDirective: out += "[line-directive removed]"; return;
    case GuardAction::CutToFour: out += m.group(text, 0).substr(0, 4); return;
    case GuardAction::TwoLineFeeds: out += "\n\n"; return;
  }
}

}  // namespace

std::string sanitize_untrusted_text(std::string_view text) {
  // Two buffers of this thread's, taken in turn: a pass that finds something reads one and
  // writes the other. Kept from call to call (up to a size), so a long text does not touch
  // fresh memory in every pass of every call.
  constexpr std::size_t kKeptCapacity = std::size_t{4} << 20;
  thread_local std::string working;
  thread_local std::string next;
  working.assign(text);
  const auto& regexes = guard_regexes();
  for (std::size_t i = 0; i < kGuardPatterns.size(); ++i) {
    const GuardPattern& pattern = kGuardPatterns[i];
    const base::Result<bool> replaced = regexes[i]->replace_all_into(
        working, next,
        [&](std::string& out, const base::RegexMatch& m) { guard_append_replacement(out, pattern.action, working, m); },
        [&](std::string_view subject, const base::RegexMatch& m) { return guard_accepts(pattern, subject, m); });
    if (!replaced) {
      // A pass that could not finish: what it did not read is dropped, never passed on unread.
      log::warn(kPromptGuardTarget, "prompt guard pass stopped early; the rest of the text is dropped",
                {log::text("pass", std::string(pattern.name)), log::text("error", replaced.error().chain())});
      working.swap(next);
    } else if (*replaced) {
      working.swap(next);
    }
  }
  std::string out(base::trim_unicode(working));
  for (std::string* buffer : {&working, &next}) {
    if (buffer->capacity() > kKeptCapacity) std::string().swap(*buffer);
  }
  return out;
}

}  // namespace vantlecor::inference
