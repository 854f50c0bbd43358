// Delivery of a result to the owner away from the desk: a sealed push to every paired phone
// first, and the cloud's delivery relay (POST /api/proactive/deliver) only when no phone
// confirms. Used by schedule runs and by the watches.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::scheduler {

inline constexpr const char* kDeliveryTarget = "scheduler::delivery";
inline constexpr const char* kMobilePushTarget = "daemon::mobile_push";
inline constexpr std::chrono::seconds kRelayTimeout{30};
// The relay's reply is read up to this many bytes; a longer one counts as unreadable.
inline constexpr std::size_t kRelayReplyLimit = 64 * 1024;

using SessionKey = std::array<std::uint8_t, 32>;

// Who a phone push goes to: the mounted vault's user, this desktop's relay device id and the
// paired phones' device ids, in file order.
struct PushTargets {
  std::string user_id;
  std::string desktop_device_id;
  std::vector<std::string> phone_device_ids;
};

// The phone side of pairing, as delivery needs it. Implementations are thread-safe.
class PhonePush {
 public:
  virtual ~PhonePush() = default;
  // None when no vault is mounted or its paths, the relay device id or the phones are unavailable.
  virtual std::optional<PushTargets> targets() = 0;
  virtual base::Result<SessionKey> session_key(std::string_view user_id, std::string_view phone_device_id) = 0;
  // The sealed envelope, as JSON text.
  virtual base::Result<std::string> seal(const SessionKey& key, std::string_view sender, std::string_view recipient,
                                         std::string_view plaintext) = 0;
  // Hands the envelope to the push forwarder and waits for its answer: true when delivered.
  virtual bool push(const std::string& envelope_json, std::string_view kind, std::stop_token stop) = 0;
};

// Pairing is not built yet: no phone is ever a target.
class NoPairedPhones final : public PhonePush {
 public:
  std::optional<PushTargets> targets() override { return std::nullopt; }
  base::Result<SessionKey> session_key(std::string_view, std::string_view) override;
  base::Result<std::string> seal(const SessionKey&, std::string_view, std::string_view, std::string_view) override;
  bool push(const std::string&, std::string_view, std::stop_token) override { return false; }
};

struct Delivery {
  std::optional<std::string> channel;   // none: the owner's preferred channel
  std::optional<std::string> fallback;  // the relay's second choice
  std::string base_url;                 // the cloud's base address, possibly empty
  std::string session_token;
  std::string title;
  std::string body;
  std::string kind;  // "reminder_due", "brief_ready" or "watch_fired"
};

struct DeliveryOptions {
  // Null: the program-wide handle is not stored yet, so no phone is tried.
  PhonePush* phones = nullptr;
  std::chrono::milliseconds relay_timeout = kRelayTimeout;
};

// One push per paired phone, one after another (all are tried); true when any confirmed.
bool push_to_paired_phones(PhonePush* phones, std::string_view kind, std::string_view title, std::string_view body,
                           std::stop_token stop = {});

// The phones, then the relay. True when a phone confirmed or the relay answered 2xx; every
// failure is logged and gives false. A stop ends a relay request in flight.
bool deliver_to_channel(const Delivery& delivery, const DeliveryOptions& options = {}, std::stop_token stop = {});

}  // namespace vantlecor::scheduler
