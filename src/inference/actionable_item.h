// An actionable item a model finds in a piece of screen text: the answer as the model writes
// it, the strict reading of that answer, and the deterministic check that accepts it, dates
// it and cleans it (or drops it). Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::inference {

inline constexpr std::string_view kActionableItemDetector = "actionable_item";

enum class ExtractionKind { CalendarEvent, Commitment, None };
// "calendar_event", "commitment" or "none".
std::string_view extraction_kind_name(ExtractionKind kind);

struct ExtractedToast {
  std::string title;
  std::string body;
  std::string primary_label;
};

// The model's answer, members in the order the grammar imposes.
struct RawExtraction {
  ExtractionKind kind = ExtractionKind::None;
  std::optional<std::string> title;
  std::optional<std::string> start_raw;
  std::optional<std::string> deadline_raw;
  std::optional<std::string> location;
  std::vector<std::string> urgency_signals;
  bool is_addressed_to_user = false;
  std::optional<std::string> reason;
  std::string source_quote;
  ExtractedToast suggested_toast;
};

// An accepted answer: kind never None; exactly one of start (event) and deadline (commitment).
struct ResolvedExtraction {
  std::string source_quote;  // as the model gave it, untrimmed
  ExtractedToast toast;
  std::optional<std::string> title;  // trimmed, 1 to 200 bytes
  std::optional<std::string> location;
  std::optional<base::SystemTime> start;
  std::optional<base::SystemTime> deadline;
  ExtractionKind kind = ExtractionKind::Commitment;
};

// One JSON value after trimming, nothing after it: an object (unknown keys skipped, a key twice
// refused) or an array of the members in order. Every failure is "model output failed
// RawExtraction deserialize" with the reader's error as its cause.
base::Result<RawExtraction> parse_raw_extraction(std::string_view text);

// The acceptance rules, first failure rejects: kind not none; addressed to the user; the trimmed
// quote non-empty and found verbatim in `snippet`; a known primary label; a title of 1 to 200
// bytes trimmed; the kind's date phrase resolving against `now`; the time within now - 36 h to
// now + 365 days, both ends included.
std::optional<ResolvedExtraction> extract_resolve_dates(RawExtraction raw, std::string_view snippet,
                                                        base::SystemTime now);

// The local model's prompt for `snippet`, filled in one pass: now as RFC 3339 UTC ("+00:00",
// a fraction only when not zero), the time zone text, the app name, and the whole snippet with
// its chat-template markers defused.
std::string actionable_item_prompt(base::SystemTime now, std::string_view time_zone, std::string_view app_name,
                                   std::string_view snippet);

// The GBNF grammar every local request carries: one object of the answer's members in order.
const std::string& actionable_item_grammar();

// At most 256 bytes of `text` cut at a character boundary, "…" after a cut, for log lines.
std::string truncate_chars_256(std::string_view text);

}  // namespace vantlecor::inference
