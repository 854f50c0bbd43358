#include "inbound/chat_turn_extractor.h"

#include <algorithm>

#include "base/local_time.h"
#include "base/log.h"
#include "base/text.h"
#include "inference/completion.h"
#include "inference/prompt.h"
#include "inference/turns.h"

namespace vantlecor::inbound {
namespace {

constexpr const char* kExtractorTarget = "inference::turns";

constexpr std::string_view kTurnsPromptTemplate =
    R"(You extract chat messages from a screen capture of a single conversation.

This capture was OBSERVED on {captured}. That is when the screen was read — NOT
when the messages were sent. A chat window keeps its scrollback: older messages sit above
newer ones, and the ones near the top may have been sent days before the capture was observed.

The text is an accessibility dump of the window, and it is messy: it repeats each message two
or three times in different forms (a short preview, the full line, a "Reaction summary" line).
Collapse those repeats — emit each DISTINCT message exactly ONCE.

For every distinct message, output three fields — "sender", "when", "text":

- "sender": the person's name EXACTLY as shown (e.g. "Duvane, Kelisa Rune").

- "text": the message text VERBATIM. Do NOT paraphrase, summarize, translate,
  shorten, or fix spelling. Copy it character-for-character.

- "when": what the capture SHOWS about that message's send time, reported
  exactly as rendered — NEVER computed. You do not work out a calendar date
  yourself; you only transcribe the dateline the app printed, as one of:

  * A full date is shown ("Tuesday, July 14, 2026 1:00 PM", "Jul 14, 2026 1:00 PM"):
      {"kind":"absolute","value":"2026-07-14","time":"1:00 PM"}
    Copy the date shown; change only its format to YYYY-MM-DD. Never shift it.

  * A bare weekday is shown ("Tuesday 12:11 PM", "Wed 2:14 PM"):
      {"kind":"weekday","value":"Tuesday","time":"12:11 PM"}
    Report the weekday WORD ONLY. Do NOT decide which calendar Tuesday it is —
    that is not your job.

  * "Today" or "Yesterday" is shown ("Today at 9:13 AM", "Yesterday 3:04 PM"):
      {"kind":"relative","value":"today","time":"9:13 AM"}
    value is "today" or "yesterday", lowercased.

  * Only a clock time is shown, under a dateline that governs nearby messages
    (e.g. a "9:17 AM" line beneath a "Today" separator, or beneath a message
    that already carried a date):
      {"kind":"clock","value":"","time":"9:17 AM"}
    Use this whenever the message carries no date or weekday of its OWN.

  * No send time is visible for the message at all:
      {"kind":"none","value":"","time":""}

  Always include all three keys ("kind","value","time"); use "" where a key does
  not apply.

Rules:
- Keep EVERY real message, including very short ones ("Ewwwww", "ok", "lol").
- A conversation has two or more people. Attribute each message to whoever the
  capture shows sent it — do NOT assume every message is from one person just
  because the window is titled with their name.
- Report each message's OWN dateline. Do NOT copy a neighbouring message's date
  onto one that shows a different weekday/date.
- IGNORE interface chrome: button and menu labels, navigation items, status
  words ("Available", "Away"), "Reaction summary", "is typing", and lines that
  are only an emoji reaction.
- If you cannot find any messages, output {"messages":[]}.

Output ONLY this JSON object, nothing before or after it:
{"messages":[{"sender":"...","when":{"kind":"...","value":"...","time":"..."},"text":"..."}]}

--- CAPTURE (observed {captured}) ---
{snippet}
--- END CAPTURE ---
)";

constexpr std::string_view kTurnGrammar =
    "# A chat capture's messages: one object {\"messages\": [...]}, each message with its\n"
    "# sender, the dateline as shown and the text, keys in this order. Strings take the\n"
    "# simple JSON escapes only; the kind of a dateline is the prompt's business.\n"
    "root ::= ws \"{\" ws \"\\\"messages\\\":\" ws \"[\" ws ( turn ( ws \",\" ws turn )* )? ws \"]\" ws \"}\" ws\n"
    "turn ::= (\n"
    "  \"{\" ws \"\\\"sender\\\":\" ws string ws \",\" ws\n"
    "  \"\\\"when\\\":\" ws when ws \",\" ws\n"
    "  \"\\\"text\\\":\" ws string ws \"}\"\n"
    ")\n"
    "when ::= (\n"
    "  \"{\" ws \"\\\"kind\\\":\" ws string ws \",\" ws\n"
    "  \"\\\"value\\\":\" ws string ws \",\" ws\n"
    "  \"\\\"time\\\":\" ws string ws \"}\"\n"
    ")\n"
    "string ::= \"\\\"\" char* \"\\\"\"\n"
    "char ::= ( [^\"\\\\] | \"\\\\\" [\"\\\\nrt/bf] )\n"
    "ws ::= [ \\t\\n\\r]*\n";

// "Tuesday, July 14, 2026 at 01:00 PM": the anchor's local time.
std::string turn_observed_text(const ObservationAnchor& anchor) {
  const auto local = std::chrono::floor<std::chrono::seconds>(anchor.at) + std::chrono::seconds(anchor.utc_offset);
  const auto day = std::chrono::floor<std::chrono::days>(local);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss hms(local - day);
  const unsigned hour24 = static_cast<unsigned>(hms.hours().count());
  const unsigned hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
  const auto two = [](unsigned n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  std::string out(base::english_weekday_name(std::chrono::weekday(day).c_encoding()));
  out += ", ";
  out += base::english_month_name(static_cast<unsigned>(ymd.month()));
  out += " " + two(static_cast<unsigned>(ymd.day())) + ", " + std::to_string(static_cast<int>(ymd.year()));
  out += " at " + two(hour12) + ":" + two(static_cast<unsigned>(hms.minutes().count()));
  out += hour24 < 12 ? " AM" : " PM";
  return out;
}

std::uint32_t turn_budget_floor(std::size_t length) {
  return static_cast<std::uint32_t>(std::max<std::size_t>(std::min<std::size_t>(length / 3, UINT32_MAX - 2048), 512));
}

std::vector<CapturedTurn> resolve_sent_turns(std::vector<inference::RawTurn> raw, const ObservationAnchor& anchor,
                                             const std::vector<std::string>& owner_names, std::string_view sent) {
  return resolve_turns(std::move(raw), anchor, owner_names, sent);
}

}  // namespace

std::string_view turn_segment_tail(std::string_view segment) {
  if (segment.size() <= kTurnSegmentBytes) return segment;
  std::size_t from = segment.size() - kTurnSegmentBytes;
  while (from < segment.size() && (static_cast<unsigned char>(segment[from]) & 0xC0) == 0x80) ++from;
  return segment.substr(from);
}

std::uint32_t local_turn_budget(std::size_t length) { return turn_budget_floor(length); }
std::uint32_t cloud_turn_budget(std::size_t length) { return turn_budget_floor(length) + 1024; }

std::string build_turns_prompt(const ObservationAnchor& anchor, std::string_view snippet) {
  const std::string observed = turn_observed_text(anchor);
  return inference::fill_prompt_once(kTurnsPromptTemplate, {{"captured", observed}, {"snippet", snippet}});
}

const std::string& turn_grammar() {
  static const std::string grammar(kTurnGrammar);
  return grammar;
}

base::Result<std::vector<CapturedTurn>> extract_turns_cloud(const CloudCredentials& cloud,
                                                            const inference::CloudCallOptions& options,
                                                            std::string_view segment, const ObservationAnchor& anchor,
                                                            const std::vector<std::string>& owner_names) {
  const std::string_view sent = turn_segment_tail(segment);
  inference::CloudChatInputs inputs;
  inputs.messages = {{"user", build_turns_prompt(anchor, sent)}};
  inputs.base_url = cloud.base_url;
  inputs.session_token = cloud.token;
  inputs.max_tokens = cloud_turn_budget(sent.size());
  inputs.temperature = 0.1f;
  inputs.prompt_key = "desktop-chat-turns";
  auto stream = inference::cloud_chat(std::move(inputs), options);
  if (!stream)
    return base::fail(base::Error::wrap("extract_turns_cloud: stream open failed", std::move(stream).error()));
  auto reply = inference::collect_cloud_reply(**stream);
  if (!reply) return base::fail(base::Error::wrap("extract_turns_cloud: stream error", std::move(reply).error()));
  auto raw = inference::parse_turns_answer(*reply);
  if (!raw) return base::fail(base::Error::wrap("extract_turns_cloud: JSON parse failed", std::move(raw).error()));
  return resolve_sent_turns(std::move(*raw), anchor, owner_names, sent);
}

std::vector<CapturedTurn> extract_turns(const LocalBackendSource& local, std::string_view segment,
                                        const ObservationAnchor& anchor, const std::vector<std::string>& owner_names) {
  if (!local) return {};
  auto backend = local();
  if (!backend || !*backend) return {};
  // Outside text may not close the prompt's turn or open a role.
  const std::string sent = inference::defuse_chat_markers(turn_segment_tail(segment));
  inference::CompletionOptions options = inference::completion_options_for(**backend);
  options.max_tokens = local_turn_budget(sent.size());
  options.temperature = 0.1f;
  auto answer = (*backend)->complete_constrained(build_turns_prompt(anchor, sent), turn_grammar(), options);
  if (!answer) {
    log::warn(kExtractorTarget, "extract_turns: backend completion failed",
              {log::text("error", answer.error().chain())});
    return {};
  }
  auto raw = inference::parse_turns_answer(*answer);
  if (!raw) {
    log::warn(kExtractorTarget, "extract_turns: JSON parse failed", {log::text("error", raw.error().chain())});
    return {};
  }
  return resolve_sent_turns(std::move(*raw), anchor, owner_names, sent);
}

std::vector<CapturedTurn> extract_segment_turns(std::string_view segment, const ObservationAnchor& anchor,
                                                const std::vector<std::string>& owner_names,
                                                const TurnModelRoutes& routes) {
  if (routes.cloud) {
    auto turns = extract_turns_cloud(*routes.cloud, routes.cloud_options, segment, anchor, owner_names);
    if (turns) return std::move(*turns);
    log::warn(kExtractorTarget, "chat turns: cloud extraction failed — falling back to the local sidecar",
              {log::text("error", turns.error().chain())});
  }
  return extract_turns(routes.local, segment, anchor, owner_names);
}

}  // namespace vantlecor::inbound
