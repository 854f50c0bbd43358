#include "classify/request.h"

#include <chrono>

#include "base/json.h"
#include "base/local_time.h"
#include "base/text.h"
#include "base/time.h"
#include "storage/message_queues.h"

namespace vantlecor::classify {
namespace {

// The candidate an element of the recipients list gives, if any.
std::optional<std::string> recipient_candidate(const base::Json& element) {
  if (element.is_string()) return element.get<std::string>();
  if (!element.is_object()) return std::nullopt;
  for (const char* key : {"email", "address", "Address"}) {
    auto found = element.find(key);
    if (found == element.end()) continue;
    // The first key present decides; a value that is not text does not fall through.
    if (!found->is_string()) return std::nullopt;
    return found->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

const std::array<std::string_view, 29> kSecurityAlertPhrases{
    "unauthorized",
    "suspicious activity",
    "unusual activity",
    "unusual sign-in",
    "unusual sign in",
    "new sign-in",
    "new sign in",
    "new login",
    "new device",
    "was this you",
    "verify it's you",
    "verify your identity",
    "confirm your identity",
    "security alert",
    "security code",
    "verification code",
    "one-time code",
    "one-time passcode",
    "two-factor",
    "fraud",
    "account locked",
    "account was locked",
    "account suspended",
    "reset your password",
    "password was reset",
    "payment failed",
    "payment declined",
    "card declined",
    "card was declined",
};

bool is_sent_direction(std::string_view direction) { return base::ascii_iequals(direction, "outbound"); }

std::string first_recipient(const std::optional<std::string>& recipients_json) {
  if (!recipients_json) return {};
  const std::string_view text = base::trim_unicode(*recipients_json);
  if (text.empty()) return {};
  auto parsed = base::parse_json(text);
  if (!parsed || !parsed->is_array()) return {};
  for (const base::Json& element : *parsed) {
    const std::optional<std::string> candidate = recipient_candidate(element);
    if (!candidate) continue;
    const std::string_view trimmed = base::trim_unicode(*candidate);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

std::string request_date_text(std::string_view received_at) {
  auto at = base::parse_rfc3339(received_at);
  if (!at) return std::string(received_at);
  const auto seconds = std::chrono::floor<std::chrono::seconds>(at->time_since_epoch()).count();
  auto local = base::local_date_time(seconds);
  if (!local) return std::string(received_at);
  const unsigned hour12 = local->hour % 12 == 0 ? 12 : local->hour % 12;
  std::string out(base::english_weekday_name(local->weekday));
  out += ", ";
  out += base::english_month_abbrev(local->month);
  out += ' ';
  out += std::to_string(local->day);
  out += ' ';
  out += std::to_string(local->year);
  out += ' ';
  out += std::to_string(hour12);
  out += ':';
  if (local->minute < 10) out += '0';
  out += std::to_string(local->minute);
  out += local->hour < 12 ? " AM" : " PM";
  return out;
}

MessageForClassification message_for_classification(const storage::PendingClassificationMessage& row) {
  MessageForClassification m;
  if (is_sent_direction(row.direction)) {
    m.from = first_recipient(row.recipients_json);
    m.address = m.from;
  } else {
    m.from = row.sender;
    m.address = row.sender_address.value_or(row.sender);
  }
  m.subject = row.title;
  m.date = request_date_text(row.received_at);
  m.body = row.text;
  return m;
}

std::string build_classify_request(const MessageForClassification& message) {
  std::string out = "Classify this message:\nFrom: ";
  out += message.from;
  out += " <";
  out += message.address;
  out += ">\nSubject: ";
  out += message.subject;
  out += "\nDate: ";
  out += message.date;
  out += "\nBody: ";
  out += base::truncate_utf8(message.body, kClassifyBodyBytes);
  return out;
}

bool has_security_alert(std::string_view subject, std::string_view body) {
  std::string text(subject);
  text += ' ';
  text += base::truncate_utf8(body, kClassifyBodyBytes);
  text = base::ascii_lower(text);
  for (std::string_view phrase : kSecurityAlertPhrases) {
    if (text.find(phrase) != std::string::npos) return true;
  }
  return false;
}

}  // namespace vantlecor::classify
