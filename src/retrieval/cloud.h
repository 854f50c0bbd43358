// The cloud feed retrievers: the inbox searched by the question's words within its span, and
// the items the service marks as needing the user's attention. Each is one GET of the feed
// with the stored session token (never refreshed here), on a client of its own limited to
// 15 s, sent only to an allowed cloud address. A missing sign-in, a network failure, a bad
// status or an unreadable reply logs (under "vantlecor_desktop_lib::retrieval::cloud") and
// gives an empty list; the token never appears in a log line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/cloud.h"
#include "retrieval/candidate.h"

namespace vantlecor::retrieval {

inline constexpr std::chrono::milliseconds kCloudFeedTimeout{15'000};
// The most of a reply read: a page holds at most 100 items.
inline constexpr std::size_t kCloudFeedBodyLimit = 4 * 1024 * 1024;

// Set once by whoever runs the retrievers and shared read-only.
struct CloudFeedAccess {
  // The session token as stored; none when signed out.
  std::function<std::optional<std::string>()> stored_jwt;
  // The allowlist and the client; by default the program's own and net::cloud_client.
  inference::CloudCallOptions call{.timeout = kCloudFeedTimeout};
};

// The feed address of one request: `base_url` without its trailing slashes, then
// "/api/orvane/feed?" and the query (the page size clamped to 1..100; "search" only when the
// text is not blank; "dateFrom" and "dateTo" for the window's bounds; "excludeNoise=true"
// when set), every value percent-encoded.
std::string cloud_inbox_url(std::string_view base_url, const std::optional<TimeWindow>& window, std::string_view search,
                            std::uint32_t limit, bool exclude_noise);
std::string cloud_followups_url(std::string_view base_url, const std::optional<TimeWindow>& window, std::uint32_t limit,
                                bool exclude_noise);

// The inbox page for the question: "InboxItem" candidates with "cloud-inbox" hits. The only
// error is a client that cannot be set up. Blocks; none once `stop` is requested.
base::Result<std::vector<RetrievalCandidate>> retrieve_cloud_inbox(const CloudFeedAccess& access,
                                                                   const std::optional<TimeWindow>& window,
                                                                   std::string_view search, std::uint32_t limit,
                                                                   std::string_view cloud_base, bool exclude_noise,
                                                                   std::stop_token stop = {});

// The items that need the user: "Followup" candidates with "cloud-followups" hits. The same
// contract; not signed in gives none without a log line.
base::Result<std::vector<RetrievalCandidate>> retrieve_cloud_followups(const CloudFeedAccess& access,
                                                                       const std::optional<TimeWindow>& window,
                                                                       std::uint32_t limit, std::string_view cloud_base,
                                                                       bool exclude_noise, std::stop_token stop = {});

}  // namespace vantlecor::retrieval
