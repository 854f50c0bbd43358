#include "retrieval/cloud_feed.h"

#include <array>
#include <utility>

#include "base/json_cursor.h"

namespace vantlecor::retrieval {

namespace {

using JsonKind = base::JsonCursor::Kind;

std::string_view json_kind_name(JsonKind kind) {
  switch (kind) {
    case JsonKind::Object: return "an object";
    case JsonKind::Array: return "an array";
    case JsonKind::String: return "a string";
    case JsonKind::Number: return "a number";
    case JsonKind::Bool: return "a boolean";
    case JsonKind::Null: return "null";
    case JsonKind::Invalid: break;
  }
  return "no value";
}

bool feed_wrong_type(base::JsonCursor& in, std::string_view field, std::string_view expected, JsonKind found) {
  if (found == JsonKind::Invalid) return in.fail("");  // the cursor names the syntax error
  return in.fail("invalid type for `" + std::string(field) + "`: " + std::string(json_kind_name(found)) +
                 ", expected " + std::string(expected));
}

// A text member; none for null when `nullable`.
bool read_feed_text(base::JsonCursor& in, std::string_view field, bool nullable, std::optional<std::string>& out) {
  const JsonKind kind = in.peek();
  if (nullable && kind == JsonKind::Null) {
    out.reset();
    return in.read_null();
  }
  if (kind != JsonKind::String) return feed_wrong_type(in, field, "a string", kind);
  std::string value;
  if (!in.read_string(value)) return false;
  out = std::move(value);
  return true;
}

// The item's members, in the order of the seen flags.
constexpr std::array<std::string_view, 8> kItemKeys = {
    "id",      "receivedAt",  "senderIdentifier",  "senderDisplayName",
    "subject", "bodyPreview", "interruptionLevel", "channelName"};

std::optional<std::string>* feed_item_member(FeedItem& item, std::size_t index, std::optional<std::string>& id,
                                             std::optional<std::string>& received_at) {
  switch (index) {
    case 0: return &id;
    case 1: return &received_at;
    case 2: return &item.sender_identifier;
    case 3: return &item.sender_display_name;
    case 4: return &item.subject;
    case 5: return &item.body_preview;
    case 6: return &item.interruption_level;
    default: return &item.channel_name;
  }
}

bool read_feed_item(base::JsonCursor& in, FeedItem& item) {
  if (const JsonKind kind = in.peek(); kind != JsonKind::Object)
    return feed_wrong_type(in, "items", "an array of objects", kind);
  if (!in.begin_object()) return false;
  std::array<bool, kItemKeys.size()> seen{};
  std::optional<std::string> id, received_at;
  bool first = true;
  std::string key;
  while (in.next_key(first, key)) {
    std::size_t index = 0;
    while (index < kItemKeys.size() && kItemKeys[index] != key) ++index;
    if (index == kItemKeys.size()) {
      if (!in.skip_value()) return false;
      continue;
    }
    if (seen[index]) return in.fail("duplicate field `" + std::string(kItemKeys[index]) + "`");
    seen[index] = true;
    if (!read_feed_text(in, kItemKeys[index], index >= 2, *feed_item_member(item, index, id, received_at)))
      return false;
  }
  if (in.failed()) return false;
  if (!id) return in.fail("missing field `id`");
  if (!received_at) return in.fail("missing field `receivedAt`");
  item.id = std::move(*id);
  item.received_at = std::move(*received_at);
  return true;
}

bool read_feed_items(base::JsonCursor& in, std::vector<FeedItem>& items) {
  if (const JsonKind kind = in.peek(); kind != JsonKind::Array) return feed_wrong_type(in, "items", "an array", kind);
  if (!in.begin_array()) return false;
  bool first = true;
  while (in.next_element(first)) {
    FeedItem item;
    if (!read_feed_item(in, item)) return false;
    items.push_back(std::move(item));
  }
  return !in.failed();
}

bool read_feed_response(base::JsonCursor& in, FeedResponse& out) {
  if (const JsonKind kind = in.peek(); kind != JsonKind::Object)
    return feed_wrong_type(in, "FeedResponse", "an object", kind);
  if (!in.begin_object()) return false;
  bool seen_items = false;
  bool first = true;
  std::string key;
  while (in.next_key(first, key)) {
    if (key != "items") {
      if (!in.skip_value()) return false;
      continue;
    }
    if (seen_items) return in.fail("duplicate field `items`");
    seen_items = true;
    if (!read_feed_items(in, out.items)) return false;
  }
  if (in.failed()) return false;
  if (!seen_items) return in.fail("missing field `items`");
  if (!in.at_end()) return in.fail("trailing characters after the reply");
  return true;
}

// "{sender} - {subject}" with every leading and trailing "-" and blank removed.
std::string feed_fallback_text(const FeedItem& item) {
  const std::string joined = item.sender_display_name.value_or("") + " - " + item.subject.value_or("");
  const auto outer = [](char c) { return c == '-' || c == ' '; };
  std::size_t begin = 0, end = joined.size();
  while (begin < end && outer(joined[begin])) ++begin;
  while (end > begin && outer(joined[end - 1])) --end;
  return joined.substr(begin, end - begin);
}

std::optional<std::string> feed_label(const FeedItem& item) {
  const bool has_sender = item.sender_display_name && !item.sender_display_name->empty();
  if (!item.channel_name) return has_sender ? item.sender_display_name : std::nullopt;
  if (has_sender) {
    if (item.channel_name->empty()) return item.sender_display_name;
    return *item.sender_display_name + " via " + *item.channel_name;
  }
  if (item.channel_name->empty()) return std::nullopt;
  return item.channel_name;
}

}  // namespace

base::Result<FeedResponse> parse_feed_response(std::string_view body) {
  base::JsonCursor in(body);
  FeedResponse out;
  if (!read_feed_response(in, out)) return base::fail(in.error().empty() ? std::string("invalid JSON") : in.error());
  return out;
}

std::vector<RetrievalCandidate> cloud_feed_items_to_candidates(std::vector<FeedItem> items) {
  std::vector<RetrievalCandidate> out;
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    FeedItem& item = items[i];
    const auto rank = static_cast<std::uint32_t>(i + 1);
    const float score = 1.0f / (static_cast<float>(rank) + 60.0f);
    std::string text = item.body_preview ? std::move(*item.body_preview) : feed_fallback_text(item);
    std::optional<std::string> label = feed_label(item);
    out.push_back(RetrievalCandidate{
        .id = std::move(item.id),
        .source_type = "InboxItem",
        .title = item.subject ? std::move(*item.subject) : std::string("(no subject)"),
        .timestamp = std::move(item.received_at),
        .text = std::move(text),
        .hits = {{"cloud-inbox", rank, score}},
        .source_id = std::move(item.sender_identifier),
        .origin = std::move(label),
        .interruption_level = std::move(item.interruption_level),
        .score = score,
        .email = std::nullopt,
    });
  }
  return out;
}

}  // namespace vantlecor::retrieval
