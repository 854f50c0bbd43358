#include "retrieval/arming.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "base/text.h"
#include "retrieval/plan_validation.h"
#include "retrieval/recap.h"
#include "retrieval/time_phrase.h"
#include "retrieval/words.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/keyword_search.h"

namespace vantlecor::retrieval {
namespace {

constexpr std::size_t kNarrowPlanMaxTypes = 6;
constexpr std::size_t kMinAnchorChars = 3;

// Adds each white-space-separated word of `text`.
void add_words(std::unordered_set<std::string>& words, std::string_view text) {
  const std::string collapsed = base::collapse_white_space(text);
  std::string_view rest = collapsed;
  while (!rest.empty()) {
    const auto blank = rest.find(' ');
    words.emplace(rest.substr(0, blank));
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
}

bool all_ascii_digits(std::string_view token) {
  return std::ranges::all_of(token, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ArmingReasons arming_reasons(std::string_view question, const plan::StructuredPlan& plan) {
  ArmingReasons reasons;
  reasons.phrase = is_activity_recap_question(question);
  const std::size_t types = plan.data_types.size();
  reasons.narrow_plan = !reasons.phrase && types >= 1 && types <= kNarrowPlanMaxTypes &&
                        std::ranges::find(plan.data_types, plan::DataType::Capture) != plan.data_types.end();
  reasons.focus = plan.focus == plan::PlanFocus::ActivityRecap || plan.focus == plan::PlanFocus::Mixed;
  return reasons;
}

void plan_activity_arms(bool phrase, bool narrow_plan, bool focus, bool anchor) {
  log::info(plan::kQueryPlannerTarget,
            "activity arming: per-arm provenance (narrow-plan retirement review, design \u00a78 step 8)",
            {log::display("phrase", phrase), log::display("narrow_plan", narrow_plan), log::display("focus", focus),
             log::display("anchor", anchor)});
}

std::unordered_set<std::string> anchor_time_words(std::string_view lowered_question) {
  std::unordered_set<std::string> words;
  for (const std::string_view phrase : kAnchorTimePhrases) {
    if (plan::contains_phrase(lowered_question, phrase)) add_words(words, phrase);
  }
  if (const auto weekday = plan::weekday_mention(lowered_question)) {
    if (weekday->next) words.emplace("next");
    words.emplace(weekday->weekday);
  }
  if (const auto date = plan::named_month_day_text(lowered_question)) add_words(words, *date);
  if (plan::recent_minutes_phrase(lowered_question)) {
    for (const std::string_view word : kRecentTimeWords) words.emplace(word);
  }
  return words;
}

std::vector<std::string> anchor_candidates(std::string_view question) {
  const auto time_words = anchor_time_words(base::to_lower(question));
  std::vector<std::string> out;
  for (auto& term : query_content_words(question)) {
    if (base::char_count(term) < kMinAnchorChars || all_ascii_digits(term) || time_words.contains(term)) continue;
    out.push_back(std::move(term));
  }
  return out;
}

bool content_anchor_gate(storage::Storage& storage, std::string_view question) {
  const auto n = storage::count_content_items(storage);
  if (!n) {
    log::warn(kCorpusStatsTarget, "anchor gate: count_content_items failed — not arming",
              {log::text("error", n.error().chain())});
    return false;
  }
  if (*n < kAnchorGateMinItems) return true;
  for (const std::string& token : anchor_candidates(question)) {
    std::string phrase = "\"";
    for (const char c : token) {
      if (c != '"') phrase += c;
    }
    phrase += '"';
    auto df = [&]() -> base::Result<std::int64_t> {
      auto conn = VTRY(storage::storage_read_conn(storage));
      return storage::content_token_doc_frequency(*conn, phrase);
    }();
    if (!df) {
      log::warn(kCorpusStatsTarget, "anchor gate: df probe failed — not arming",
                {log::text("error", df.error().chain()), log::text("token", token)});
      return false;
    }
    if (*df != 0 && std::log(static_cast<float>(*n) / static_cast<float>(*df)) >= kAnchorMinIdf) {
      log::debug(kCorpusStatsTarget, "anchor gate: content anchor found",
                 {log::text("token", token), log::display("df", *df), log::display("n", *n)});
      return false;
    }
  }
  return true;
}

bool activity_retrievers_armed(const PlannedQuery& planned, storage::Storage& storage, StepRunner& steps) {
  const ArmingReasons reasons = arming_reasons(planned.question, planned.plan);
  if (reasons.phrase || reasons.narrow_plan || reasons.focus) {
    plan_activity_arms(reasons.phrase, reasons.narrow_plan, reasons.focus, false);
    return true;
  }
  if (!planned.window || (!planned.window->min && !planned.window->max)) return false;
  // A gate step that raised or was refused leaves the retrievers off, without a line.
  const auto opened = run_storage_step<bool>(
      steps, [&] { return base::Result<bool>(content_anchor_gate(storage, planned.question)); }, {});
  if (!opened || !*opened) return false;
  plan_activity_arms(false, false, false, true);
  return true;
}

}  // namespace vantlecor::retrieval
