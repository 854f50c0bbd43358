// Text the user did not type into the conversation (captures, documents, mails, chat messages,
// notes) is cleaned before any prompt quotes it: hidden characters and forged prompt markers go,
// instruction-like phrases and line directives are replaced by a notice, long delimiter runs
// and blank-line runs are cut, and line ends are tidied. Pure; safe from any thread (the
// patterns are compiled once and shared read-only).
#pragma once

#include <string>
#include <string_view>

namespace vantlecor::inference {

// Ten passes, each linear in the text, in a fixed order; the result is trimmed.
std::string sanitize_untrusted_text(std::string_view text);

}  // namespace vantlecor::inference
