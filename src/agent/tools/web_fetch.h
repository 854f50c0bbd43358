// The agent's reader of one public web page: the cloud's web relay fetches the page, strips it
// to its visible text and, given what the model looks for, reranks it to the relevant part.
// Only https:// addresses; nothing is sent without a session and a cloud address.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "agent/tool.h"
#include "inference/cloud.h"

namespace vantlecor::agent::tools {

inline constexpr std::string_view kWebFetchName = "web_fetch";
inline constexpr std::string_view kWebFetchDescription =
    "Fetch and read the full text of a public web page. Use after web_search when a result URL looks promising and "
    "you need the article body, or when the user pastes a URL. Only https:// URLs are supported. Returns the page's "
    "visible text with HTML stripped. Always pass `query` describing what you're looking for (e.g. 'latest "
    "headline', 'today's closing price') \u2014 for content-heavy pages like homepages it reranks the page to the "
    "relevant part instead of returning navigation and ad chrome.";

// The whole exchange with the relay, from sending to the last byte of the reply.
inline constexpr std::chrono::milliseconds kWebFetchTimeout{20'000};

// `relay` says where the relay is reached and how long a fetch may take (tests shorten it).
std::shared_ptr<const AgentTool> web_fetch_tool(inference::CloudCallOptions relay = {.timeout = kWebFetchTimeout});

}  // namespace vantlecor::agent::tools
