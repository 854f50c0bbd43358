#include "scheduler/delivery.h"

#include "base/json.h"
#include "base/log.h"
#include "net/cloud_request.h"
#include "scheduler/handle.h"

namespace vantlecor::scheduler {

namespace {

struct BoundedBody {
  std::string text;
  bool whole = false;  // read to its end within the limit
};

// The reply body up to kRelayReplyLimit bytes.
BoundedBody read_bounded(net::HttpStream& stream, std::stop_token stop) {
  BoundedBody out;
  for (;;) {
    auto piece = stream.next(stop);
    if (!piece) return out;
    if (!*piece) {
      out.whole = true;
      return out;
    }
    const std::size_t room = kRelayReplyLimit - out.text.size();
    out.text.append(**piece, 0, room);
    if ((*piece)->size() > room) return out;
  }
}

std::string text_member(const base::Json& reply, std::string_view name, std::string_view otherwise) {
  const auto found = reply.find(name);
  if (found == reply.end() || !found->is_string()) return std::string(otherwise);
  return found->get<std::string>();
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; at < text.size() && n < count; ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

bool relay(const Delivery& d, const DeliveryOptions& options, std::stop_token stop) {
  const std::string label = d.channel ? *d.channel : "(preferred)";
  auto client = net::cloud_client(options.relay_timeout);
  if (!client) {
    log::warn(kSchedulerTarget, "scheduler: failed to build delivery http client",
              {log::text("error", client.error().chain())});
    return false;
  }
  base::OrderedJson body = {{"title", d.title}, {"body", d.body}};
  if (d.channel) body["channel"] = *d.channel;
  if (d.fallback) body["fallback"] = *d.fallback;
  net::HttpRequest request = net::json_post(net::cloud_url(d.base_url, "/api/proactive/deliver"), body.dump());
  request.headers.push_back({"Authorization", "Bearer " + d.session_token});
  auto stream = (*client)->open_stream(std::move(request), {.total = options.relay_timeout}, stop);
  if (!stream) {
    log::warn(kSchedulerTarget, "scheduler: delivery request failed",
              {log::text("error", stream.error().chain()), log::text("channel", label)});
    return false;
  }
  const int status = (*stream)->head().status;
  const BoundedBody reply = read_bounded(**stream, stop);
  if (status >= 200 && status <= 299) {
    const base::Json parsed = reply.whole ? base::Json::parse(reply.text, nullptr, false) : base::Json();
    if (parsed.is_object() && parsed.contains("fellBackFrom")) {
      log::info(kSchedulerTarget, "scheduler: phone delivery rerouted to fallback channel",
                {log::text("channel", label), log::text("used", text_member(parsed, "channel", "?")),
                 log::text("reason", text_member(parsed, "reason", ""))});
    } else {
      log::info(kSchedulerTarget, "scheduler: delivered result to channel", {log::text("channel", label)});
    }
    return true;
  }
  log::warn(kSchedulerTarget, "scheduler: delivery endpoint returned error",
            {log::text("channel", label), log::display("status", status),
             log::text("detail", first_chars(reply.text, 200))});
  return false;
}

}  // namespace

base::Result<SessionKey> NoPairedPhones::session_key(std::string_view, std::string_view) {
  return base::fail("no session key for device");
}

base::Result<std::string> NoPairedPhones::seal(const SessionKey&, std::string_view, std::string_view,
                                               std::string_view) {
  return base::fail("seal failed");
}

bool push_to_paired_phones(PhonePush* phones, std::string_view kind, std::string_view title, std::string_view body,
                           std::stop_token stop) {
  if (phones == nullptr) return false;
  const auto targets = phones->targets();
  if (!targets || targets->desktop_device_id.empty() || targets->phone_device_ids.empty()) {
    log::debug(kMobilePushTarget, "no paired phone — skipping mobile push rather than sending plaintext");
    return false;
  }
  const std::string payload = base::OrderedJson{{"title", title}, {"body", body}, {"deepLink", nullptr}}.dump();
  bool delivered = false;
  for (const std::string& phone : targets->phone_device_ids) {
    auto key = phones->session_key(targets->user_id, phone);
    if (!key) continue;
    auto envelope = phones->seal(*key, targets->desktop_device_id, phone, payload);
    if (!envelope) continue;
    if (phones->push(*envelope, kind, stop)) delivered = true;
  }
  return delivered;
}

bool deliver_to_channel(const Delivery& delivery, const DeliveryOptions& options, std::stop_token stop) {
  const bool phoned = push_to_paired_phones(options.phones, delivery.kind, delivery.title, delivery.body, stop);
  log::info(kDeliveryTarget, "owner delivery: phone attempt",
            {log::text("title", delivery.title), log::text("mobile_push", phoned ? "delivered" : "no_mobile_online")});
  if (phoned) return true;
  return relay(delivery, options, stop);
}

}  // namespace vantlecor::scheduler
