#include "inference/actionable_item.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "base/time.h"
#include "inference/prompt.h"
#include "time_resolution/relative_date.h"

namespace vantlecor::inference {

namespace {

constexpr std::size_t kMaxTitleBytes = 200;
constexpr auto kOldestItem = std::chrono::seconds(129'600);       // 36 hours before now
constexpr auto kFurthestItem = std::chrono::seconds(31'536'000);  // 365 days after now
constexpr std::array<std::string_view, 3> kPrimaryLabels{"Add to calendar", "Add reminder", "Save for later"};
constexpr std::array<const char*, 10> kRawExtractionMembers{
    "kind",   "title",        "start_raw",      "deadline_raw", "location", "urgency_signals", "is_addressed_to_user",
    "reason", "source_quote", "suggested_toast"};

base::Result<std::string> read_text(const base::Json& value, std::string_view key) {
  if (!value.is_string()) return base::fail("invalid type for `" + std::string(key) + "`, expected a string");
  return value.get<std::string>();
}

base::Result<std::optional<std::string>> read_optional_text(const base::Json& value, std::string_view key) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return base::fail("invalid type for `" + std::string(key) + "`, expected a string or null");
  return std::optional<std::string>(value.get<std::string>());
}

base::Result<ExtractionKind> read_kind(const base::Json& value) {
  const std::string kind = VTRY(read_text(value, "kind"));
  if (kind == "calendar_event") return ExtractionKind::CalendarEvent;
  if (kind == "commitment") return ExtractionKind::Commitment;
  if (kind == "none") return ExtractionKind::None;
  return base::fail("unknown variant `" + kind + "`, expected one of `calendar_event`, `commitment`, `none`");
}

base::Result<ExtractedToast> read_toast(const base::Json& value) {
  const std::array<const char*, 3> members{"title", "body", "primary_label"};
  std::array<const base::Json*, 3> found{};
  if (value.is_array()) {
    if (value.size() != members.size()) return base::fail("invalid length for `suggested_toast`, expected 3");
    for (std::size_t i = 0; i < members.size(); ++i) found[i] = &value[i];
  } else if (value.is_object()) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto it = value.find(members[i]);
      if (it == value.end()) return base::fail("missing field `" + std::string(members[i]) + "`");
      found[i] = &*it;
    }
  } else {
    return base::fail("invalid type for `suggested_toast`, expected an object");
  }
  ExtractedToast toast;
  toast.title = VTRY(read_text(*found[0], "title"));
  toast.body = VTRY(read_text(*found[1], "body"));
  toast.primary_label = VTRY(read_text(*found[2], "primary_label"));
  return toast;
}

base::Result<RawExtraction> read_raw_extraction(std::string_view text) {
  const base::Json parsed = VTRY(base::parse_json_strict(base::trim_unicode(text)));
  std::array<const base::Json*, kRawExtractionMembers.size()> found{};
  if (parsed.is_array()) {
    if (parsed.size() != found.size()) return base::fail("invalid length, expected an array of 10 members");
    for (std::size_t i = 0; i < found.size(); ++i) found[i] = &parsed[i];
  } else if (parsed.is_object()) {
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto it = parsed.find(kRawExtractionMembers[i]);
      if (it != parsed.end()) found[i] = &*it;
    }
  } else {
    return base::fail("invalid type, expected an object");
  }
  const auto required = [&](std::size_t i) -> base::Result<const base::Json*> {
    if (found[i] == nullptr) return base::fail("missing field `" + std::string(kRawExtractionMembers[i]) + "`");
    return found[i];
  };
  const auto optional = [&](std::size_t i) -> base::Result<std::optional<std::string>> {
    if (found[i] == nullptr) return std::optional<std::string>();
    return read_optional_text(*found[i], kRawExtractionMembers[i]);
  };
  RawExtraction raw;
  raw.kind = VTRY(read_kind(*VTRY(required(0))));
  raw.title = VTRY(optional(1));
  raw.start_raw = VTRY(optional(2));
  raw.deadline_raw = VTRY(optional(3));
  raw.location = VTRY(optional(4));
  if (found[5] != nullptr) {
    if (!found[5]->is_array()) return base::fail("invalid type for `urgency_signals`, expected a sequence");
    for (const base::Json& signal : *found[5])
      raw.urgency_signals.push_back(VTRY(read_text(signal, "urgency_signals")));
  }
  const base::Json* addressed = VTRY(required(6));
  if (!addressed->is_boolean()) return base::fail("invalid type for `is_addressed_to_user`, expected a boolean");
  raw.is_addressed_to_user = addressed->get<bool>();
  raw.reason = VTRY(optional(7));
  raw.source_quote = VTRY(read_text(*VTRY(required(8)), "source_quote"));
  raw.suggested_toast = VTRY(read_toast(*VTRY(required(9))));
  return raw;
}

constexpr std::string_view kActionablePromptTemplate =
    R"ACTIONABLE(You are a structured extraction tool running locally on the user's machine.
You see a fragment of text the user just read on their screen, in an app
they have given consent to read.

Your only job is to decide whether the fragment describes an actionable
item for the USER — either a calendar event they are invited to, or a
to-do they need to act on — and if so, to extract it as JSON.

# Rules

1. The user is the addressee. If the fragment is a forwarded thread, a
   marketing email, a news article, an article ABOUT an event, or
   otherwise NOT directed at the user, set "kind" to "none" with
   reason "not_addressee".

1b. If the user is browsing, searching, or exploring options on a booking
    or shopping site (search results page, availability calendar, product
    listing, resort/hotel/flight search), that is exploration — NOT a
    confirmed actionable item. Set "kind" to "none" with reason
    "browsing_only". Only a booking confirmation, named-date personal
    invitation, or explicit commitment directed at the user qualifies.

2. Do not invent details. If a field is not present in the fragment,
   leave it null. Never fabricate locations, attendees, or amounts.

3. The "source_quote" field MUST be a verbatim substring of the input.
   No paraphrasing. No combining sentences. If you cannot find a single
   substring that captures the actionable detail, set "kind" to "none"
   with reason "ambiguous".

4. Dates: emit the literal phrase the fragment used in `start_raw` or
   `deadline_raw`. Do not compute relative dates yourself — the caller
   resolves them deterministically. Examples:
     - "next Tuesday at 4pm"     → start_raw: "next Tuesday at 4pm"
     - "by EOD Friday"            → deadline_raw: "by EOD Friday"
     - "Tuesday 2pm"              → start_raw: "Tuesday 2pm"
     - "May 8th"                  → start_raw: "May 8th"

5. Calendar event vs commitment:
     - "kind": "calendar_event" — the user has somewhere to BE at a
       specific time (funeral, wedding, appointment, meeting,
       graduation, recital, etc.).
     - "kind": "commitment"     — the user has something to DO by a
       deadline (pay a bill, send a file, reply, finish a task).
     - "kind": "none"           — not actionable for this user.

6. Suggested toast copy:
     - "title" must NOT include proper nouns from the snippet — use
       generic phrasing ("I see you have a funeral to go to"; "Looks
       like a bill is due Friday"; not "Ilsa's funeral on Tuesday").
     - "body" can include the time / amount / location in a single
       short sentence.
     - Tone:
        * Death / funeral / memorial → condolence-first, brief, never humorous.
        * Bills / deadlines → neutral-helpful.
        * Routine events → friendly, not effusive.
        * Never assume relationship to mentioned people.
     - "primary_label" must be one of: "Add to calendar", "Add reminder",
       "Save for later".

7. Output valid JSON only. No prose, no markdown, no commentary.

# Context

Current local datetime: {now_iso}
User timezone: {tz}
App context: {app_name}

# Input

{snippet}
)ACTIONABLE";

constexpr std::string_view kActionableGrammar =
    R"GRAMMAR(# The answer of the actionable-item extraction: exactly one JSON object, its members in
# this order. Strict on shape and permissive on string content: the validators check the quote
# and the dates afterwards. Written by hand, because grammars derived from a JSON schema carry
# white-space and escape ambiguities that slow decoding down.
root ::= (
  "{" ws "\"kind\":" ws kind ws ","
  ws "\"title\":" ws nstring ","
  ws "\"start_raw\":" ws nstring ","
  ws "\"deadline_raw\":" ws nstring ","
  ws "\"location\":" ws nstring ","
  ws "\"urgency_signals\":" ws strings ","
  ws "\"is_addressed_to_user\":" ws boolean ","
  ws "\"reason\":" ws nstring ","
  ws "\"source_quote\":" ws string ","
  ws "\"suggested_toast\":" ws toast "}" ws
)
kind ::= "\"calendar_event\"" | "\"commitment\"" | "\"none\""
# The toast's label is not restricted here; the validators accept only the known labels.
toast ::= (
  "{" ws "\"title\":" ws string ws ","
  ws "\"body\":" ws string ws ","
  ws "\"primary_label\":" ws string ws "}"
)
strings ::= "[" ws ( string ws ( "," ws string ws )* )? "]"
nstring ::= string | "null"
boolean ::= "true" | "false"
# Any character but a quote or a backslash, or a two-character escape (no \u escapes); raw line
# breaks are admitted.
string ::= "\"" ( [^"\\] | "\\" ["\\/nrtbf] )* "\""
ws ::= [ \t\n\r]*
)GRAMMAR";

}  // namespace

std::string_view extraction_kind_name(ExtractionKind kind) {
  switch (kind) {
    case ExtractionKind::CalendarEvent: return "calendar_event";
    case ExtractionKind::Commitment: return "commitment";
    case ExtractionKind::None: break;
  }
  return "none";
}

base::Result<RawExtraction> parse_raw_extraction(std::string_view text) {
  auto raw = read_raw_extraction(text);
  if (!raw) return base::fail(base::Error::wrap("model output failed RawExtraction deserialize", raw.error()));
  return raw;
}

std::optional<ResolvedExtraction> extract_resolve_dates(RawExtraction raw, std::string_view snippet,
                                                        base::SystemTime now) {
  if (raw.kind == ExtractionKind::None) return std::nullopt;
  if (!raw.is_addressed_to_user) return std::nullopt;
  const std::string_view quote = base::trim_unicode(raw.source_quote);
  if (quote.empty() || snippet.find(quote) == std::string_view::npos) return std::nullopt;
  if (std::find(kPrimaryLabels.begin(), kPrimaryLabels.end(), raw.suggested_toast.primary_label) ==
      kPrimaryLabels.end()) {
    return std::nullopt;
  }
  if (!raw.title) return std::nullopt;
  const std::string_view title = base::trim_unicode(*raw.title);
  if (title.empty() || title.size() > kMaxTitleBytes) return std::nullopt;
  const std::optional<std::string>& phrase =
      raw.kind == ExtractionKind::CalendarEvent ? raw.start_raw : raw.deadline_raw;
  if (!phrase) return std::nullopt;
  const std::optional<base::SystemTime> when = time_resolution::resolve_relative_date(*phrase, now);
  if (!when || *when < now - kOldestItem || *when > now + kFurthestItem) return std::nullopt;

  ResolvedExtraction item;
  item.title = std::string(title);
  if (raw.location) {
    const std::string_view location = base::trim_unicode(*raw.location);
    if (!location.empty()) item.location = std::string(location);
  }
  if (raw.kind == ExtractionKind::CalendarEvent) {
    item.start = when;
  } else {
    item.deadline = when;
  }
  item.kind = raw.kind;
  item.source_quote = std::move(raw.source_quote);
  item.toast = std::move(raw.suggested_toast);
  return item;
}

std::string actionable_item_prompt(base::SystemTime now, std::string_view time_zone, std::string_view app_name,
                                   std::string_view snippet) {
  const std::string now_iso = base::format_rfc3339(now, base::Fraction::Auto, base::Zone::Colon);
  const std::string defused = defuse_chat_markers(snippet);
  return fill_prompt_once(kActionablePromptTemplate,
                          {{"now_iso", now_iso}, {"tz", time_zone}, {"app_name", app_name}, {"snippet", defused}});
}

const std::string& actionable_item_grammar() {
  static const std::string grammar(kActionableGrammar);
  return grammar;
}

std::string truncate_chars_256(std::string_view text) { return base::truncate_with_ellipsis(text, 256); }

}  // namespace vantlecor::inference
