#include "retrieval/cloud.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "net/cloud_request.h"
#include "retrieval/cloud_feed.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::string_view kCloudTarget = "vantlecor_desktop_lib::retrieval::cloud";
constexpr std::string_view kFeedPath = "/api/orvane/feed?";
constexpr std::uint32_t kMaxPageSize = 100;

// The log texts of one retriever.
struct FeedTexts {
  std::string_view network_error;
  std::string_view non_2xx;
  std::string_view parse_failed;
};
constexpr FeedTexts kInboxTexts{"cloud inbox retriever: network error", "cloud inbox retriever: non-2xx response",
                                "cloud inbox retriever: JSON parse failed"};
constexpr FeedTexts kFollowupTexts{"cloud followups retriever: network error", "cloud followups retriever: non-2xx",
                                   "cloud followups retriever: JSON parse failed"};

std::string feed_page_size(std::uint32_t limit) {
  return std::to_string(std::clamp<std::uint32_t>(limit, 1, kMaxPageSize));
}

void append_feed_window(std::string& url, const std::optional<TimeWindow>& window, bool exclude_noise) {
  if (window && window->min_timestamp) url += "&dateFrom=" + net::query_value(*window->min_timestamp);
  if (window && window->max_timestamp) url += "&dateTo=" + net::query_value(*window->max_timestamp);
  if (exclude_noise) url += "&excludeNoise=true";
}

// One GET of the feed: the items, or none after the retriever's warning; the error only when
// no client could be built.
base::Result<std::optional<FeedResponse>> fetch_feed(const CloudFeedAccess& access, std::string url,
                                                     const std::string& token, const FeedTexts& texts,
                                                     std::stop_token stop) {
  auto client = inference::cloud_call_client(access.call);
  if (!client) return base::fail(std::move(client).error());
  net::HttpRequest request;
  request.url = std::move(url);
  request.headers.push_back({"Authorization", "Bearer " + token});
  auto stream = (*client)->open_stream(std::move(request), net::StreamLimits{.total = access.call.timeout}, stop);
  if (!stream) {
    if (!stop.stop_requested())
      log::warn(kCloudTarget, texts.network_error, {log::text("error", stream.error().chain())});
    return std::optional<FeedResponse>{};
  }
  const int status = (*stream)->head().status;
  if (status < 200 || status > 299) {
    log::warn(kCloudTarget, texts.non_2xx, {log::display("status", status)});
    return std::optional<FeedResponse>{};
  }
  auto body = (*stream)->read_to_end(kCloudFeedBodyLimit, stop);
  if (stop.stop_requested()) return std::optional<FeedResponse>{};
  auto feed = body ? parse_feed_response(*body) : base::Result<FeedResponse>(std::unexpected(std::move(body).error()));
  if (!feed) {
    log::warn(kCloudTarget, texts.parse_failed, {log::text("error", feed.error().chain())});
    return std::optional<FeedResponse>{};
  }
  return std::optional<FeedResponse>(std::move(*feed));
}

}  // namespace

std::string cloud_inbox_url(std::string_view base_url, const std::optional<TimeWindow>& window, std::string_view search,
                            std::uint32_t limit, bool exclude_noise) {
  std::string url = net::cloud_url(base_url, kFeedPath) + "pageSize=" + feed_page_size(limit);
  if (!base::trim_unicode(search).empty()) url += "&search=" + net::query_value(search);
  append_feed_window(url, window, exclude_noise);
  return url;
}

std::string cloud_followups_url(std::string_view base_url, const std::optional<TimeWindow>& window, std::uint32_t limit,
                                bool exclude_noise) {
  std::string url =
      net::cloud_url(base_url, kFeedPath) + "actionFilter=needsAttention&pageSize=" + feed_page_size(limit);
  append_feed_window(url, window, exclude_noise);
  return url;
}

base::Result<std::vector<RetrievalCandidate>> retrieve_cloud_inbox(const CloudFeedAccess& access,
                                                                   const std::optional<TimeWindow>& window,
                                                                   std::string_view search, std::uint32_t limit,
                                                                   std::string_view cloud_base, bool exclude_noise,
                                                                   std::stop_token stop) {
  const auto token = access.stored_jwt ? access.stored_jwt() : std::nullopt;
  if (!token) {
    log::debug(kCloudTarget, "cloud inbox retriever: not signed in, returning empty");
    return std::vector<RetrievalCandidate>{};
  }
  const std::string address = inference::cloud_base_url(cloud_base, access.call);
  auto feed = fetch_feed(access, cloud_inbox_url(address, window, search, limit, exclude_noise), *token, kInboxTexts,
                         std::move(stop));
  if (!feed) return base::fail(std::move(feed).error());
  if (!*feed) return std::vector<RetrievalCandidate>{};
  return cloud_feed_items_to_candidates(std::move((*feed)->items));
}

base::Result<std::vector<RetrievalCandidate>> retrieve_cloud_followups(const CloudFeedAccess& access,
                                                                       const std::optional<TimeWindow>& window,
                                                                       std::uint32_t limit, std::string_view cloud_base,
                                                                       bool exclude_noise, std::stop_token stop) {
  const auto token = access.stored_jwt ? access.stored_jwt() : std::nullopt;
  if (!token) return std::vector<RetrievalCandidate>{};
  const std::string address = inference::cloud_base_url(cloud_base, access.call);
  auto feed = fetch_feed(access, cloud_followups_url(address, window, limit, exclude_noise), *token, kFollowupTexts,
                         std::move(stop));
  if (!feed) return base::fail(std::move(feed).error());
  if (!*feed) return std::vector<RetrievalCandidate>{};
  std::vector<RetrievalCandidate> out = cloud_feed_items_to_candidates(std::move((*feed)->items));
  for (RetrievalCandidate& c : out) {
    c.source_type = "Followup";
    for (CandidateHit& hit : c.hits) hit.retriever = "cloud-followups";
  }
  return out;
}

}  // namespace vantlecor::retrieval
