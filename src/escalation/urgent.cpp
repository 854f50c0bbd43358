#include "escalation/urgent.h"

#include <exception>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "base/thread_pool.h"
#include "base/time.h"
#include "platform/shell.h"

namespace vantlecor::escalation {
namespace {

std::string_view strip_ends(std::string_view text, char leading, char trailing) {
  while (!text.empty() && text.front() == leading) text.remove_prefix(1);
  while (!text.empty() && text.back() == trailing) text.remove_suffix(1);
  return text;
}

bool is_fresh(const base::Clock& clock, std::string_view received_at) {
  auto at = base::parse_rfc3339(received_at);
  if (!at) return false;
  const auto age = clock.now() - *at;  // a time in the future is age 0, fresh
  return age <= kUrgentFreshFor;
}

// Runs the cascade and clears the flag however it ends: a cascade that fails or throws must
// not leave every later urgent message without one.
void run_cascade(std::shared_ptr<EscalationCascade> cascade, const CascadePayload& payload,
                 std::atomic<bool>& in_flight) {
  try {
    if (auto done = cascade->run(payload); !done) {
      log::warn(kEscalationTarget, "escalation cascade failed",
                {log::text("server_id", payload.server_id), log::text("error", done.error().chain())});
    }
  } catch (const std::exception& e) {
    log::warn(kEscalationTarget, "escalation cascade failed",
              {log::text("server_id", payload.server_id), log::text("error", e.what())});
  } catch (...) {
    log::warn(kEscalationTarget, "escalation cascade failed",
              {log::text("server_id", payload.server_id), log::text("error", "unknown exception")});
  }
  in_flight.store(false);
}

}  // namespace

std::atomic<bool>& escalation_in_flight() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::string sender_display(std::string_view sender) {
  const std::string_view trimmed = base::trim_unicode(sender);
  if (const auto lt = trimmed.find('<'); lt != std::string_view::npos) {
    const std::string_view name = base::trim_unicode(trimmed.substr(0, lt));
    if (!name.empty()) return std::string(strip_ends(name, '"', '"'));
  }
  return std::string(strip_ends(trimmed, '<', '>'));
}

UrgentOutcome escalate_urgent_message(const UrgentContext& context, const UrgentMessage& message) {
  const base::Clock& clock = context.clock != nullptr ? *context.clock : base::real_clock();
  if (!is_fresh(clock, message.received_at)) {
    log::debug(kEscalationTarget, "urgent message is historical — no toast, no cascade",
               {log::text("server_id", message.server_id)});
    return UrgentOutcome::Historical;
  }
  const std::string sender = sender_display(message.sender);
  std::string subject(base::trim_unicode(message.subject));
  if (subject.empty()) subject = "(no subject)";

  if (context.shell != nullptr) {
    std::string title = message.level >= 5 ? "Urgent \u2014 " : "Important \u2014 ";
    title += sender;
    if (auto shown = context.shell->notify({.title = std::move(title), .body = subject}); !shown) {
      log::warn(kEscalationTarget, "urgent toast failed", {log::text("error", shown.error().chain())});
    }
  }
  if (message.level < 5 || !context.cascade) return UrgentOutcome::Toasted;

  std::atomic<bool>& in_flight = context.in_flight != nullptr ? *context.in_flight : escalation_in_flight();
  bool expected = false;
  if (!in_flight.compare_exchange_strong(expected, true)) {
    log::info(kEscalationTarget, "cascade already in flight — coalescing this urgent message into it",
              {log::text("server_id", message.server_id)});
    return UrgentOutcome::Coalesced;
  }
  CascadePayload payload{
      .server_id = message.server_id,
      .summary = "From " + sender + ": " + subject,
      .body_excerpt = std::string(base::first_chars(base::trim_unicode(message.body), kCascadeBodyChars)),
  };
  auto task = [cascade = context.cascade, payload = std::move(payload), &in_flight] {
    run_cascade(cascade, payload, in_flight);
  };
  if (context.spawn) {
    context.spawn(std::move(task));
  } else if (!base::blocking_pool().post(std::move(task))) {
    in_flight.store(false);  // the pool is shutting down: nothing runs, nothing to wait for
  }
  return UrgentOutcome::CascadeStarted;
}

}  // namespace vantlecor::escalation
