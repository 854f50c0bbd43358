// The sender address of a message and the footer test for newsletters and machine-sent mail,
// shared by the message writes and the bulk backfill. Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantlecor::storage {

// The lower-cased address of a sender text: the bracketed part of "Name <addr>" when it holds
// an "@", else the whole trimmed text when that holds one; otherwise nothing.
std::optional<std::string> extract_sender_email(std::string_view sender);

// True when the body carries one of the footer phrases of bulk mail (ASCII letters compared
// without case).
bool is_bulk_mail(std::string_view body);

// A message is bulk when its sender address (as extract_sender_email gives it) is a machine
// sender's, or else when its body carries a bulk footer.
bool is_bulk_message(const std::optional<std::string>& sender_address, std::string_view body);

}  // namespace vantlecor::storage
