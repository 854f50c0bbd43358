#include "retrieval/surfaces.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/text.h"
#include "capture/privacy/app_names.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::array<std::string_view, 5> kAiChatApps = {"claude.exe", "ChatGPT.exe", "Cursor.exe", "Vodudoziru.exe",
                                                         "Ditto.exe"};

// Matched as lower-case substrings of a window title: the services' addresses (Grok's with
// the path to its assistant; a service whose address we do not know by its name and a dot),
// then the title suffixes of two services' own pages.
constexpr std::array<std::string_view, 14> kAiChatMarkers = {
    "claude.ai",         "chatgpt.com",           "chat.openai.com", "gemini.google.com", "aistudio.google.com",
    "copilot.microsoft.com", "perplexity.ai",     "poe.com",         "x.com/i/grok",      "you.com",
    "phind.com",         "vodudoziru.",           " - claude",       " - chatgpt",
};

const std::vector<std::string>& ai_chat_apps() {
  static const std::vector<std::string> normalized =
      capture::privacy::normalize_app_list(ai_chat_app_names());
  return normalized;
}

constexpr std::array<std::string_view, 6> kForwardLookingKinds = {
    "Followup", "InboxItem", "CalendarEvent", "ChannelAttention", "ChannelReplyNeeded", "ChannelWaitingOnUser",
};

}  // namespace

std::vector<std::string> ai_chat_app_names() { return {kAiChatApps.begin(), kAiChatApps.end()}; }

bool is_ai_chat_surface(std::optional<std::string_view> app_name, std::string_view title) {
  if (app_name && capture::privacy::in_normalized_app_list(ai_chat_apps(), *app_name)) return true;
  if (title.empty()) return false;
  const std::string lowered = base::to_lower(title);
  return std::ranges::any_of(kAiChatMarkers,
                             [&](std::string_view marker) { return lowered.find(marker) != std::string::npos; });
}

std::vector<RetrievalCandidate> drop_ai_chat_candidates(std::vector<RetrievalCandidate> candidates) {
  std::erase_if(candidates, [](const RetrievalCandidate& c) {
    const std::optional<std::string_view> origin =
        c.origin ? std::optional<std::string_view>(*c.origin) : std::nullopt;
    return is_ai_chat_surface(origin, c.title);
  });
  return candidates;
}

bool is_forward_looking_kind(std::string_view source_type) {
  return std::ranges::find(kForwardLookingKinds, source_type) != kForwardLookingKinds.end();
}

std::vector<RetrievalCandidate> keep_newer_than_reference(std::vector<RetrievalCandidate> candidates,
                                                          const std::vector<RetrievalCandidate>& reference) {
  if (reference.empty()) return candidates;
  std::string_view newest;
  for (const auto& r : reference) newest = std::max<std::string_view>(newest, r.timestamp);
  std::erase_if(candidates,
                [&](const RetrievalCandidate& c) { return !c.timestamp.empty() && std::string_view(c.timestamp) <= newest; });
  return candidates;
}

}  // namespace vantlecor::retrieval
