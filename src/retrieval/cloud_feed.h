// The cloud service's message feed as the two feed retrievers read it: the page of items, its
// strict reading, and each item as a candidate that ranks and fuses with the vault's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "retrieval/candidate.h"

namespace vantlecor::retrieval {

struct FeedItem {
  std::string id;
  std::string received_at;  // "receivedAt", RFC 3339 as sent
  std::optional<std::string> sender_identifier;
  std::optional<std::string> sender_display_name;
  std::optional<std::string> subject;
  std::optional<std::string> body_preview;
  std::optional<std::string> interruption_level;
  std::optional<std::string> channel_name;
  bool operator==(const FeedItem&) const = default;
};

struct FeedResponse {
  std::vector<FeedItem> items;
  bool operator==(const FeedResponse&) const = default;
};

// The whole reply or an error: an object whose "items" (required) is an array of objects
// with the text members "id" and "receivedAt" (required) and "senderIdentifier",
// "senderDisplayName", "subject", "bodyPreview", "interruptionLevel" and "channelName"
// (optional, null read as absent). Unknown members are skipped. A member given twice, a
// wrong type, text that is not UTF-8, nesting past 256 levels or anything but white space
// after the object refuses the reply. Error texts never quote a value.
base::Result<FeedResponse> parse_feed_response(std::string_view body);

// One "InboxItem" candidate per item, in order: rank r scores 1 / (r + 60) with one
// "cloud-inbox" hit; the title is the subject or "(no subject)" when there is none; the text
// the body preview, else "{sender} - {subject}" without its outer dashes and blanks; the
// origin "{sender} via {channel}", the sender or the channel, whichever are there.
std::vector<RetrievalCandidate> cloud_feed_items_to_candidates(std::vector<FeedItem> items);

}  // namespace vantlecor::retrieval
