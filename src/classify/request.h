// What the classifier asks a model about one message: the request text, with the sender (or a
// sent message's first recipient) and the received time in local time; and the test that
// keeps bulk mail with security language away from the pre-filter. Pure.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantlecor::storage {
struct PendingClassificationMessage;
}

namespace vantlecor::classify {

// Bytes of body in the request and in the security test.
inline constexpr std::size_t kClassifyBodyBytes = 4000;

struct MessageForClassification {
  std::string from;
  std::string address;
  std::string subject;
  std::string date;
  std::string body;
  bool operator==(const MessageForClassification&) const = default;
};

// True when the direction is "outbound" in any ASCII case: a message the user sent.
bool is_sent_direction(std::string_view direction);

// The first non-blank recipient of a sent message's recipients JSON: a string, or an object's
// "email", else "address", else "Address" when that value is a string; trimmed. Empty when
// there is none or the text is not a JSON list.
std::string first_recipient(const std::optional<std::string>& recipients_json);

// The stored received time in local time, "Monday, Mar 2 2026 3:04 PM"; the text unchanged
// when it is not RFC 3339.
std::string request_date_text(std::string_view received_at);

// The five texts of a row's request: a received message's sender, a sent one's recipient.
MessageForClassification message_for_classification(const storage::PendingClassificationMessage& row);

// "Classify this message:\nFrom: {from} <{address}>\nSubject: …\nDate: …\nBody: …", the body
// cut to 4000 bytes on a character boundary.
std::string build_classify_request(const MessageForClassification& message);

// Phrases that keep a bulk message with the model, tested in this order as lower-case
// substrings.
extern const std::array<std::string_view, 29> kSecurityAlertPhrases;

// True when the subject, a space and the first 4000 bytes of the body, folded in ASCII,
// hold one of kSecurityAlertPhrases.
bool has_security_alert(std::string_view subject, std::string_view body);

}  // namespace vantlecor::classify
