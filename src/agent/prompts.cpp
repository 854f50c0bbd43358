#include "agent/prompts.h"

#include <chrono>

#include <fmt/format.h>

#include "agent/classifier.h"
#include "base/local_time.h"
#include "base/time.h"
#include "inference/prompt_registry.h"
#include "storage/briefs.h"

namespace vantlecor::agent {

namespace {

constexpr std::size_t kHistoryTurns = 6;
constexpr std::size_t kHistoryTurnChars = 240;

std::int64_t unix_seconds(base::SystemTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string offset_text(std::int64_t offset_seconds) {
  const char sign = offset_seconds < 0 ? '-' : '+';
  const std::int64_t minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  return fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string local_offset_text(base::SystemTime now) {
  const auto local = base::local_date_time(unix_seconds(now));
  return offset_text(local ? local->offset_seconds : 0);
}

std::string fill_persona_template(std::string_view template_text, base::SystemTime now,
                                  const std::optional<std::string>& briefs) {
  // One reading of the local clock serves the date and the offset.
  const auto local = base::local_date_time(unix_seconds(now));
  base::LocalDateTime at = local ? *local : base::LocalDateTime{};
  if (!local) {
    const std::chrono::year_month_day ymd(std::chrono::floor<std::chrono::days>(now));
    at.year = static_cast<int>(ymd.year());
    at.month = static_cast<unsigned>(ymd.month());
    at.day = static_cast<unsigned>(ymd.day());
    at.weekday = std::chrono::weekday(std::chrono::floor<std::chrono::days>(now)).c_encoding();
  }
  const std::string offset = offset_text(at.offset_seconds);
  const std::string today = fmt::format("{}, {} {}, {:04} (local time, UTC{})", base::english_weekday_name(at.weekday),
                                        base::english_month_name(at.month), at.day, at.year, offset);
  std::string out(template_text);
  replace_all(out, "{orvane_name}", "Vantlecor");
  replace_all(out, "{user_name}", "you");
  replace_all(out, "{today_local}", today);
  replace_all(out, "{user_timezone}", offset);
  replace_all(out, "{briefs}", briefs.value_or(""));
  return out;
}

std::string agent_persona_prompt(inference::PromptRegistry& prompts, std::string_view base_url,
                                 const std::optional<std::string>& session_token, const base::Clock& clock,
                                 storage::Storage* storage) {
  const std::string template_text =
      prompts.get(kPersonaPromptKey, base_url, session_token, persona_prompt_default());
  const base::SystemTime now = clock.now();
  const std::optional<std::string> briefs = storage ? storage::pinned_briefs_block(*storage) : std::nullopt;
  return fill_persona_template(template_text, now, briefs);
}

std::string classifier_history_lines(std::span<const inference::CloudMessage> history) {
  const std::size_t first = history.size() > kHistoryTurns ? history.size() - kHistoryTurns : 0;
  std::string out;
  for (std::size_t i = first; i < history.size(); ++i) {
    if (i > first) out += '\n';
    out += history[i].role;
    out += ": ";
    out += truncate_chars_agent(history[i].content, kHistoryTurnChars);
  }
  return out;
}

std::string classifier_user_message(base::SystemTime now, std::string_view catalogue,
                                    std::span<const inference::CloudMessage> history, std::string_view question) {
  const auto local = base::local_date_time(unix_seconds(now));
  const std::chrono::minutes offset(local ? local->offset_seconds / 60 : 0);
  std::string out = "today: ";
  out += base::format_date(now);
  out += "\nnow_local: ";
  out += base::format_rfc3339_at(now, offset);
  out += "\n\navailable_tools:\n";
  out += catalogue;
  out += "\n\nconversation_history (oldest first, last entry is the question being classified):\n";
  out += classifier_history_lines(history);
  out += "\n\nquestion: ";
  out += question;
  out += "\n\nReturn JSON only.";
  return out;
}

std::string synthesis_nudge(std::string_view question) {
  std::string out =
      "I've already gathered context for you (the tool results above). Answer my original question now using what "
      "you've got: \"";
  out += question;
  out +=
      "\". Do NOT call more tools — synthesize from the results. If the results genuinely don't cover what I asked, "
      "say so directly in one sentence and pivot to the most relevant adjacent thing you DO have. Don't return empty.";
  return out;
}

}  // namespace vantlecor::agent
