// The cloud service's model calls: the failure record they share, how a transport failure
// reads to the user, and the limits lookup. Logs to "vantlecor_desktop_lib::inference::cloud".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::inference {

// Callers with an on-device path take it for Offline, RateLimited, Disabled and TooLarge, and
// show the message for Auth and Other.
enum class CloudErrorKind { Offline, Auth, RateLimited, Disabled, TooLarge, Other };
std::string_view cloud_error_kind_name(CloudErrorKind kind);

struct CloudError {
  CloudErrorKind kind = CloudErrorKind::Other;
  std::string message;  // the sentence shown to the user
  bool operator==(const CloudError&) const = default;
};

// The error value that carries `error`: its message is the sentence, its kind the kind's
// name, and its payload {"kind", "message"}; cloud_error_of recovers both unchanged.
base::Error cloud_error(CloudErrorKind kind, std::string message);
std::optional<CloudError> cloud_error_of(const base::Error& error);

// A failed HTTP exchange of the request named `context` as the user reads it: no connection
// or a time-out is Offline, a request that could not be sent Offline, a body that could not be
// read Other, anything else Other with the failure's text.
base::Error cloud_transport_error(std::string_view context, const base::Error& error);

inline constexpr std::string_view kCloudDisabledMessage =
    "Cloud AI is turned off — refusing cloud call (run locally or skip).";

struct CloudInferenceLimits {
  std::uint64_t max_content_chars = 0;
  std::uint64_t max_messages = 0;
  bool operator==(const CloudInferenceLimits&) const = default;
};

// Both members required, unsigned 64-bit whole numbers; unknown members ignored; a member
// given twice or text after the object refused.
base::Result<CloudInferenceLimits> parse_inference_limits(std::string_view body);

struct CloudCallOptions {
  std::chrono::milliseconds timeout{15'000};
  // Turns the caller's base address into an allowed one; empty: the program's own allowlist.
  std::function<std::string(std::string_view)> resolve_base_url;
};

// How large a chat request the cloud accepts for this session. Cloud AI off: Disabled, nothing
// sent. A non-success status is a plain error (logged), not a CloudError. Blocking.
base::Result<CloudInferenceLimits> fetch_inference_limits(std::string_view base_url, std::string_view session_token,
                                                          const CloudCallOptions& options = {});

}  // namespace vantlecor::inference
