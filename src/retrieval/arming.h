// When the activity retrievers run for a planned question: a recap phrase, a capture-only plan
// or an activity focus arms them; otherwise a question with a time window arms them unless it
// holds a word rare in the vault (a content anchor: a project, a client), which the
// content-anchor gate looks up in the full-text index. Logs to
// "vantlecor_desktop_lib::retrieval::query_planner" and, for the gate,
// "vantlecor_desktop_lib::retrieval::corpus_stats".
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "retrieval/query_planner.h"
#include "retrieval/steps.h"

namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::retrieval {

inline constexpr std::string_view kCorpusStatsTarget = "vantlecor_desktop_lib::retrieval::corpus_stats";

// Time phrases whose words never count as content anchors, in the order they are tried.
inline constexpr std::array<std::string_view, 37> kAnchorTimePhrases = {
    "day after tomorrow", "tomorrow morning", "tomorrow afternoon", "tomorrow evening", "tomorrow night",
    "tomorrow",           "yesterday morning", "yesterday afternoon", "yesterday evening", "last night",
    "yesterday",          "this morning",     "this afternoon",     "this evening",     "tonight",
    "so far today",       "today",            "next week",          "coming week",      "upcoming week",
    "next month",         "coming month",     "upcoming month",     "last week",        "this week",
    "past week",          "last 7 days",      "past 7 days",        "this month",       "past month",
    "last month",         "last 30 days",     "past 30 days",       "last year",        "this year",
    "past year",          "last 12 months"};
inline constexpr std::array<std::string_view, 9> kRecentTimeWords = {"last", "past",  "minute", "minutes", "min",
                                                                     "mins", "hour", "hours",  "an"};

// Below this many items every question opens the gate.
inline constexpr std::uint64_t kAnchorGateMinItems = 200;
// ln(N / df) at or above this makes a token an anchor (it is in about one item in 20 or fewer).
inline constexpr float kAnchorMinIdf = 3.0f;

struct ArmingReasons {
  bool phrase = false;       // a recap phrase
  bool narrow_plan = false;  // 1 to 6 data types, one of them capture (without a recap phrase)
  bool focus = false;        // focus activity_recap or mixed
  bool operator==(const ArmingReasons&) const = default;
};
ArmingReasons arming_reasons(std::string_view question, const plan::StructuredPlan& plan);

// Logs why the retrievers were armed; changes nothing.
void plan_activity_arms(bool phrase, bool narrow_plan, bool focus, bool anchor);

// The words of the time phrases in the lower-cased question.
std::unordered_set<std::string> anchor_time_words(std::string_view lowered_question);

// The question's words that may be anchors: the content words of at least three characters,
// not all ASCII digits, not time words; in order.
std::vector<std::string> anchor_candidates(std::string_view question);

// True (arm) when the question holds no content anchor; false when it holds one or the test
// cannot run. Blocking: one count and one full-text probe per candidate.
bool content_anchor_gate(storage::Storage& storage, std::string_view question);

// The arming rule over a planned question; the gate, when it decides, runs as one step of
// `steps`.
bool activity_retrievers_armed(const PlannedQuery& planned, storage::Storage& storage, StepRunner& steps);

}  // namespace vantlecor::retrieval
