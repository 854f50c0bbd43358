#include "storage/sender_address.h"

#include <array>

#include "base/text.h"
#include "contacts/entity_kind.h"

namespace vantlecor::storage {
namespace {

constexpr std::array<std::string_view, 15> kBulkMailPhrases = {
    "unsubscribe",
    "view this email in your browser",
    "view in browser",
    "view it in your browser",
    "you received this email because",
    "you are receiving this email because",
    "you're receiving this email because",
    "manage your preferences",
    "manage preferences",
    "update your preferences",
    "email preferences",
    "notification preferences",
    "no longer wish to receive",
    "do not reply to this email",
    "this is an automated",
};

}  // namespace

std::optional<std::string> extract_sender_email(std::string_view sender) {
  const std::string_view trimmed = base::trim_unicode(sender);
  const std::size_t open = trimmed.find('<');
  const std::size_t close = trimmed.find('>');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    const std::string_view inner = base::trim_unicode(trimmed.substr(open + 1, close - open - 1));
    if (inner.find('@') != std::string_view::npos) return base::to_lower(inner);
  }
  if (trimmed.find('@') != std::string_view::npos) return base::to_lower(trimmed);
  return std::nullopt;
}

bool is_bulk_mail(std::string_view body) {
  if (body.empty()) return false;
  const std::string lower = base::ascii_lower(body);
  for (std::string_view phrase : kBulkMailPhrases)
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

bool is_bulk_message(const std::optional<std::string>& sender_address, std::string_view body) {
  return (sender_address && contacts::is_automated_sender(*sender_address)) || is_bulk_mail(body);
}

}  // namespace vantlecor::storage
