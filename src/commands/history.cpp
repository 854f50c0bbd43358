// The message history commands: one page of every synced and fetched message, newest first,
// with search, channel, level and date filters, and one message's full text. Each decodes its
// arguments, then needs the mounted vault ("not signed in" without one); they only read.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "commands/call.h"
#include "commands/families.h"
#include "commands/guarded.h"
#include "commands/signed_in.h"
#include "storage/local_feed.h"

namespace vantlecor::commands {

namespace {

constexpr std::uint32_t kDefaultPageSize = 50;
constexpr std::uint32_t kMaxPageSize = 100;

// The item's keys; the channel's answer writes object keys in its own order.
Json item_json(const storage::LocalFeedItem& item) { return Json(nlohmann::ordered_json(item)); }

Answer local_feed(Call& call) {
  const auto search = VTRY(call.opt<std::string>("search"));
  const auto channel = VTRY(call.opt<std::string>("channel"));
  const auto level = VTRY(call.opt<std::string>("level"));
  const auto date_from = VTRY(call.opt<std::string>("dateFrom"));
  const std::uint32_t page = std::max<std::uint32_t>(VTRY(call.opt<std::uint32_t>("page")).value_or(1), 1);
  const std::uint32_t page_size =
      std::clamp<std::uint32_t>(VTRY(call.opt<std::uint32_t>("pageSize")).value_or(kDefaultPageSize), 1, kMaxPageSize);
  const std::uint64_t offset = static_cast<std::uint64_t>(page - 1) * page_size;
  auto storage = VTRY(signed_in_storage(call));
  return answer_guarded(
      [&]() -> Answer {
        const auto found = VTRY(storage::local_feed(*storage, search, channel, level, date_from, offset, page_size));
        Json items = Json::array();
        for (const auto& item : found.items) items.push_back(item_json(item));
        return Json{{"items", std::move(items)}, {"total", found.total}, {"page", page}, {"pageSize", page_size}};
      },
      "local_feed task panicked: ");
}

Answer local_feed_body(Call& call) {
  const auto item_id = VTRY(call.arg<std::string>("itemId"));
  auto storage = VTRY(signed_in_storage(call));
  return answer_guarded(
      [&]() -> Answer {
        const auto body = VTRY(storage::get_channel_message_body(*storage, item_id));
        return Json{{"bodyContent", body ? Json(*body) : Json(nullptr)}, {"bodyHtml", nullptr}};
      },
      "local_feed_body task panicked: ");
}

}  // namespace

void register_history_commands(CommandRegistry& r) {
  r.add("local_feed", local_feed);
  r.add("local_feed_body", local_feed_body);
}

}  // namespace vantlecor::commands
