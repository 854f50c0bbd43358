#include "retrieval/query_planner.h"

#include <algorithm>

#include "base/deadline.h"
#include "base/fan_out.h"
#include "base/local_time.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "inference/completion.h"
#include "inference/conversation_query.h"
#include "inference/lazy.h"
#include "inference/perf.h"
#include "inference/prompt_registry.h"
#include "retrieval/plan_validation.h"
#include "retrieval/planner_texts.h"
#include "retrieval/query_expansion.h"
#include "retrieval/question.h"
#include "retrieval/recap.h"
#include "retrieval/time_phrase.h"
#include "retrieval/windows.h"
#include "storage/content_windows.h"

namespace vantlecor::retrieval {
namespace {

using plan::ResolvedSpan;
using plan::StructuredPlan;
using plan::TimeSpec;

// A plan is about 120 tokens, and writing it may take 80 % of the local budget.
constexpr double kPlanTokens = 120.0;
constexpr double kLocalBudgetShare = 0.8;
constexpr std::chrono::seconds kLongestNarrowedSpan{93'600};

// Where one planner attempt ended.
enum class Attempt { Planned, Failed, TimedOut };

struct AttemptResult {
  Attempt outcome = Attempt::Failed;
  StructuredPlan plan;
};

// The local reading of `now` for the date line of the planner's message.
base::ZonedInstant local_now(base::SystemTime now) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  const auto local = base::local_date_time(seconds);
  return {now, std::chrono::minutes(local ? local->offset_seconds / 60 : 0)};
}

StructuredPlan read_plan(std::string_view reply, std::string_view question, base::SystemTime now) {
  StructuredPlan plan = StructuredPlan::parse(reply);
  plan::validate_time_spec(plan, question, now);
  return plan;
}

AttemptResult cloud_attempt(const std::string& base_url, const std::string& token, const std::string& user_message,
                            std::string_view question, base::SystemTime now, const PlannerServices& services,
                            base::Clock& clock) {
  base::DeadlineStop deadline(clock, kCloudPlannerBudget);
  const auto timed_out = [] {
    log::warn(plan::kQueryExpanderTarget, "cloud query planner timed out — trying local",
              {log::display("budget_s", kCloudPlannerBudget.count())});
    return AttemptResult{Attempt::TimedOut, {}};
  };
  const auto failed = [](const base::Error& error) {
    log::warn(plan::kQueryExpanderTarget, "cloud query planner failed — trying local",
              {log::text("error", error.chain())});
    return AttemptResult{Attempt::Failed, {}};
  };

  inference::PromptRegistry& prompts = services.prompts ? *services.prompts : inference::process_prompt_registry();
  const inference::PromptResponse prompt =
      prompts.get_response(plan::kPlannerPromptKey, base_url, token, plan::planner_prompt());
  if (deadline.passed()) return timed_out();

  std::optional<base::OrderedJson> schema = plan::planner_strict_schema();
  std::uint32_t max_tokens = prompt.max_tokens.value_or(kCloudPlannerTokens);
  if (schema) max_tokens = std::max(max_tokens, kStrictSchemaMinTokens);
  inference::CloudChatInputs inputs{.messages = {{"system", prompt.prompt_text}, {"user", user_message}},
                                    .base_url = base_url,
                                    .session_token = token,
                                    .max_tokens = max_tokens,
                                    .temperature = prompt.temperature.value_or(0.0f),
                                    .model = prompt.model,
                                    .prompt_key = std::string(plan::kPlannerPromptKey)};
  inference::CloudCallOptions options = services.cloud;
  options.timeout = std::min<std::chrono::milliseconds>(options.timeout, kCloudPlannerBudget);
  auto stream = inference::stream_cloud_chat(std::move(inputs), std::move(schema), options);
  if (deadline.passed()) return timed_out();
  if (!stream)
    return failed(base::Error::wrap("query planner: stream_cloud_chat failed to start", std::move(stream).error()));
  auto reply = inference::collect_cloud_reply(**stream, deadline.token());
  if (deadline.passed()) return timed_out();
  if (!reply) return failed(base::Error::wrap("query planner: stream error", std::move(reply).error()));
  return {Attempt::Planned, read_plan(*reply, question, now)};
}

AttemptResult local_attempt(inference::LazyBackend& slot, const std::string& user_message, std::string_view question,
                            base::SystemTime now, const PlannerServices& services, base::Clock& clock) {
  const inference::DevicePerfState& perf = services.perf ? *services.perf : inference::device_perf_state();
  const double rate = perf.running_speed();
  if (local_planner_too_slow(rate)) {
    log::info(plan::kQueryExpanderTarget,
              "skipping the local query planner — too slow to finish in budget; using the deterministic time "
              "detector and semantic-only fallback",
              {log::display("measured_decode_tok_per_sec", rate),
               log::display("budget_s", kLocalPlannerBudget.count())});
    return {};
  }
  auto backend = slot.apply_device_choice();
  if (!backend || !*backend) return {};

  base::DeadlineStop deadline(clock, kLocalPlannerBudget);
  inference::CompletionOptions options = inference::completion_options_for(**backend);
  options.max_tokens = kLocalPlannerTokens;
  options.temperature = 0.0f;
  options.interactive = true;
  auto reply = (*backend)->chat_constrained({{inference::ChatRole::User, user_message}},
                                            std::string(plan::planner_prompt()), std::string(plan::planner_grammar()),
                                            std::move(options), deadline.token());
  if (deadline.passed()) {
    log::info(plan::kQueryExpanderTarget, "local query planner timed out — semantic-only fallback",
              {log::display("budget_s", kLocalPlannerBudget.count())});
    return {Attempt::TimedOut, {}};
  }
  if (!reply) {
    log::info(plan::kQueryExpanderTarget, "local query planner failed — semantic-only fallback",
              {log::text("error", reply.error().chain())});
    return {};
  }
  return {Attempt::Planned, read_plan(*reply, question, now)};
}

void log_plan_summary(const StructuredPlan& plan, PlannerFallback fallback) {
  const std::string focus = plan.focus ? fmt::format("Some({})", plan::log_name(*plan.focus)) : "None";
  log::info(plan::kQueryExpanderTarget, "query plan",
            {log::display("intent", plan::log_name(plan.intent)),
             log::display("direction", plan::log_name(plan.direction)), log::display("has_time", plan.time.has_value()),
             log::display("focus", focus), log::text("lang", plan.lang.value_or("")),
             log::display("subqueries", plan.semantic_subqueries.size()),
             log::display("fallback", planner_fallback_name(fallback))});
}

std::optional<std::string> current_app(storage::Storage& storage, base::Clock& clock, base::ThreadPool& pool) {
  base::FanOut<std::optional<std::string>> one(pool);
  one.add([&storage, &clock] { return storage::most_recent_capture_app(storage, clock); });
  auto outcome = one.wait();
  if (outcome.empty() || !outcome.front()) return std::nullopt;
  return std::move(*outcome.front());
}

// --- window and moment -------------------------------------------------------------------

// The clock time and the part of the day, of the kinds of span that carry them.
struct SpecExtras {
  std::optional<std::string> at;
  std::optional<plan::DayPart> day_part;
};
SpecExtras spec_extras(const TimeSpec& spec) {
  return std::visit(
      [](const auto& s) -> SpecExtras {
        if constexpr (requires { s.at; }) {
          return {s.at, s.day_part};
        } else {
          return {};
        }
      },
      spec.value);
}

ResolvedSpan resolved(const plan::BoundTexts& bounds) { return {bounds.min, bounds.max}; }

// The plan's span narrowed to its part of the day: the hours of the plan's language on the local
// day of the span's start. Nothing when the span is not a bounded one of at most 26 hours.
std::optional<ResolvedSpan> narrowed(const ResolvedSpan& span, plan::DayPart part,
                                     const std::optional<std::string>& lang) {
  if (!span.min || !span.max) return std::nullopt;
  const auto min = base::parse_rfc3339(*span.min);
  const auto max = base::parse_rfc3339(*span.max);
  if (!min || !max || *max - *min > kLongestNarrowedSpan) return std::nullopt;
  const auto day = base::local_date(*min);
  if (!day) return std::nullopt;
  const auto day_start = plan::single_local_midnight(*day);
  if (!day_start) return std::nullopt;
  const plan::HourRange hours =
      plan::day_part_hours(lang ? std::optional<std::string_view>(*lang) : std::nullopt, part);
  return resolved(plan::bound_texts(plan::hour_window(*day_start, hours.start, hours.end)));
}

// The local day the plan's "at" belongs to; nothing for spans without one.
std::optional<std::chrono::sys_days> anchor_day(const TimeSpec& spec, base::SystemTime now) {
  const auto today = base::local_date(now);
  if (!today) return std::nullopt;
  using std::chrono::days;
  if (const auto* named = std::get_if<TimeSpec::Named>(&spec.value)) {
    const std::string token = base::to_lower(base::trim_unicode(named->value));
    if (token == "yesterday") return *today - days(1);
    if (token == "today") return *today;
    if (token == "tomorrow") return *today + days(1);
    return std::nullopt;
  }
  if (const auto* weekday = std::get_if<TimeSpec::Weekday>(&spec.value)) {
    const int wanted = static_cast<int>(weekday->day);  // Monday 0
    const int current = static_cast<int>(std::chrono::weekday(*today).iso_encoding()) - 1;
    int offset = wanted - current;
    if (weekday->direction == plan::WeekdayDirection::Past && offset > 0) offset -= 7;
    if (weekday->direction == plan::WeekdayDirection::Upcoming && offset < 0) offset += 7;
    return *today + days(offset);
  }
  if (const auto* relative = std::get_if<TimeSpec::RelativeDays>(&spec.value)) {
    constexpr std::int64_t kFarthest = 1'000'000;  // days; beyond it no calendar date is meant
    if (relative->from_days > kFarthest || relative->from_days < -kFarthest) return std::nullopt;
    if (relative->to_days != relative->from_days + 1) return std::nullopt;
    return *today + days(relative->from_days);
  }
  return std::nullopt;
}

// The plan's clock time on its anchor day, as an instant.
std::optional<std::string> moment_from_plan(const TimeSpec& spec, base::SystemTime now) {
  const auto at = spec_extras(spec).at;
  if (!at) return std::nullopt;
  const auto day = anchor_day(spec, now);
  if (!day) return std::nullopt;
  const auto clock = base::parse_colon_number(base::trim_unicode(*at));
  if (!clock) return std::nullopt;
  const auto instants = base::local_instants(*day, *clock);
  if (!instants || instants->count == 0) return std::nullopt;
  return plan::bound_text(instants->earlier);
}

// A run of one or two ASCII digits.
std::optional<unsigned> small_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return std::nullopt;
  unsigned n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

// An hour, a colon and exactly two minute digits (hour at most `max_hour`, minute below 60).
std::optional<ClockReading> hour_colon_minutes(std::string_view text, unsigned max_hour) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || text.size() - colon - 1 != 2) return std::nullopt;
  const auto hour = small_number(text.substr(0, colon));
  const auto minute = small_number(text.substr(colon + 1));
  if (!hour || !minute || *hour > max_hour || *minute >= 60) return std::nullopt;
  return ClockReading{*hour, *minute};
}

// An hour from 1 to 12 alone, or an hour up to 23 with a colon and two minute digits.
std::optional<ClockReading> parse_clock_text(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return hour_colon_minutes(text, 23);
  const auto hour = small_number(text);
  if (!hour || *hour < 1 || *hour > 12) return std::nullopt;
  return ClockReading{*hour, 0};
}

ClockReading with_meridiem(ClockReading clock, std::string_view meridiem) {
  if (meridiem == "pm" && clock.hour < 12) clock.hour += 12;
  if (meridiem == "am" && clock.hour == 12) clock.hour = 0;
  return clock;
}

bool is_clock_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':';
}

std::string_view trim_clock_token(std::string_view token) {
  while (!token.empty() && !is_clock_token_char(token.front())) token.remove_prefix(1);
  while (!token.empty() && !is_clock_token_char(token.back())) token.remove_suffix(1);
  return token;
}

std::optional<ClockReading> clock_at(const std::vector<std::string_view>& tokens, std::size_t i) {
  const std::string_view token = tokens[i];
  if (token == "noon") return ClockReading{12, 0};
  if (token == "midnight") return ClockReading{0, 0};
  if (token.size() > 2 && (token.ends_with("am") || token.ends_with("pm"))) {
    if (const auto clock = parse_clock_text(token.substr(0, token.size() - 2)))
      return with_meridiem(*clock, token.substr(token.size() - 2));
  }
  if (i + 1 < tokens.size() && (tokens[i + 1] == "am" || tokens[i + 1] == "pm")) {
    if (const auto clock = parse_clock_text(token)) return with_meridiem(*clock, tokens[i + 1]);
  }
  if (i > 0 && (tokens[i - 1] == "at" || tokens[i - 1] == "around") && token.find(':') != std::string_view::npos)
    return hour_colon_minutes(token, 23);
  return std::nullopt;
}

}  // namespace

std::string_view planner_fallback_name(PlannerFallback fallback) {
  switch (fallback) {
    case PlannerFallback::None:
      return "none";
    case PlannerFallback::Device:
      return "device";
    case PlannerFallback::Keywords:
      return "keywords";
  }
  return "none";
}

std::string history_excerpt(std::span<const inference::ChatMessage> history) {
  const std::size_t first = history.size() > kExcerptMessages ? history.size() - kExcerptMessages : 0;
  std::string excerpt;
  for (const auto& message : history.subspan(first)) {
    const std::string_view content = base::trim_unicode(message.content);
    if (content.empty()) continue;
    const std::string line = fmt::format("{}: {}\n", inference::chat_role_name(message.role),
                                         base::first_chars(content, kExcerptMessageChars));
    if (excerpt.size() + line.size() > kExcerptBytes) break;
    excerpt += line;
  }
  return excerpt;
}

bool local_planner_too_slow(double tokens_per_second) {
  if (tokens_per_second == 0.0) return false;
  const double expected = kPlanTokens / std::max(tokens_per_second, 0.01);
  return expected > kLocalBudgetShare * static_cast<double>(kLocalPlannerBudget.count());
}

std::optional<ClockReading> clock_in_words(std::string_view lowered_question) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (at < lowered_question.size()) {
    while (at < lowered_question.size() && is_blank(lowered_question[at])) ++at;
    const std::size_t start = at;
    while (at < lowered_question.size() && !is_blank(lowered_question[at])) ++at;
    if (at > start) tokens.push_back(trim_clock_token(lowered_question.substr(start, at - start)));
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (auto clock = clock_at(tokens, i)) return clock;
  }
  return std::nullopt;
}

PlanTiming plan_timing(std::string_view question, const StructuredPlan& plan,
                       const std::optional<plan::DetectedSpan>& detected, base::SystemTime now) {
  PlanTiming timing;
  if (detected) {
    timing.window = ResolvedSpan{detected->min, detected->max};
    if (detected->day) timing.day_window = resolved(*detected->day);
  } else if (plan.time) {
    if (auto span = plan::resolve_time_spec(*plan.time, now)) {
      const auto part = spec_extras(*plan.time).day_part;
      auto narrow = part ? narrowed(*span, *part, plan.lang) : std::nullopt;
      if (narrow) {
        timing.window = std::move(*narrow);
        timing.day_window = std::move(*span);
      } else {
        timing.window = std::move(*span);
      }
    }
  }

  timing.recap = is_activity_recap_question(question) ||
                 (plan.focus == plan::PlanFocus::ActivityRecap && plan.intent == plan::QueryIntent::Semantic &&
                  !plan.party && plan.direction == plan::MessageDirection::Any);
  if (!timing.window && timing.recap && !plan.is_all_time()) {
    if (const auto start = plan::today_start(now)) {
      if (const auto today = plan::resolve_named("today", *start))
        timing.window = resolved(plan::bound_texts(*today));
    }
  }

  const std::string lowered = base::to_lower(question);
  if (plan::mentions_clock_range(lowered)) return timing;
  if (plan.time) timing.moment = moment_from_plan(*plan.time, now);
  if (!timing.moment && timing.window) {
    if (const auto clock = clock_in_words(lowered)) {
      const TimeWindow window{timing.window->min, timing.window->max};
      timing.moment = clock_time_in_window(window, clock->hour, clock->minute);
    }
  }
  return timing;
}

std::optional<PlannedQuery> plan_query(std::span<const inference::ChatMessage> history,
                                       const CloudAddressReader& read_cloud_address, bool cloud_permitted,
                                       storage::Storage& storage, inference::LazyBackend* local_backend,
                                       const PlannerServices& services) {
  const auto last_user = std::ranges::find_if(history.rbegin(), history.rend(), [](const inference::ChatMessage& m) {
    return m.role == inference::ChatRole::User;
  });
  if (last_user == history.rend()) return std::nullopt;
  base::Clock& clock = services.clock ? *services.clock : base::real_clock();

  PlannedQuery out;
  out.question = last_user->content;
  const auto detected = plan::parse_relative_day_phrase(out.question, clock);
  if (cloud_permitted && read_cloud_address) out.cloud_base_url = read_cloud_address();
  out.current_app = current_app(storage, clock, services.pool ? *services.pool : base::blocking_pool());
  const std::string token = services.session_token ? services.session_token() : std::string();
  const base::SystemTime now = clock.now();

  const std::string question(base::trim_unicode(out.question));
  std::optional<StructuredPlan> planned;
  if (question.empty()) {
    planned = StructuredPlan::empty();
  } else {
    const std::string excerpt = history_excerpt(history);
    const std::string user_message = wrap_question_with_context(
        question, excerpt.empty() ? std::nullopt : std::optional<std::string>(excerpt), local_now(now));
    if (!out.cloud_base_url.empty() && !token.empty()) {
      AttemptResult cloud = cloud_attempt(out.cloud_base_url, token, user_message, question, now, services, clock);
      if (cloud.outcome == Attempt::Planned) {
        planned = std::move(cloud.plan);
      } else {
        out.fallback = PlannerFallback::Keywords;
      }
    }
    if (!planned && local_backend) {
      AttemptResult local = local_attempt(*local_backend, user_message, question, now, services, clock);
      if (local.outcome == Attempt::Planned) {
        planned = std::move(local.plan);
        if (out.fallback == PlannerFallback::Keywords) out.fallback = PlannerFallback::Device;
      }
    }
    if (!planned) planned = StructuredPlan::empty();
    log_plan_summary(*planned, out.fallback);
  }
  out.plan = std::move(*planned);

  out.queries = plan::expand_queries(question, out.plan);
  if (!out.queries.empty()) out.queries.front() = inference::conversation_query(history);

  PlanTiming timing = plan_timing(out.question, out.plan, detected, now);
  out.window = std::move(timing.window);
  out.day_window = std::move(timing.day_window);
  out.recap = timing.recap;
  out.moment = std::move(timing.moment);
  return out;
}

}  // namespace vantlecor::retrieval
