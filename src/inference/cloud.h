// The cloud service's model calls: the failure record they share, how a transport failure
// reads to the user, the streamed chat and the limits lookup. Logs to
// "vantlecor_desktop_lib::inference::cloud" and, for the chat, "vantlecor_desktop_lib::inference::chat".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vantlecor::net {
class HttpClient;
class HttpStream;
}  // namespace vantlecor::net
namespace vantlecor::tier_limit {
class TierLimits;
}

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

// The cloud speech-to-text's answer. A segment's missing text is empty and its missing times 0.
struct CloudTranscribeSegment {
  std::string text;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool operator==(const CloudTranscribeSegment&) const = default;
};

struct CloudTranscribeResponse {
  std::string text;
  std::vector<CloudTranscribeSegment> segments;  // empty when the answer has none
  bool operator==(const CloudTranscribeResponse&) const = default;
};

// `text` required; `segments` an array when present (null or anything else refused); a segment's
// `startMs` and `endMs` whole numbers from 0 (negative or fractional refused). Unknown members
// ignored; a member given twice, a wrong type or text after the object refused.
base::Result<CloudTranscribeResponse> parse_transcribe_response(std::string_view body);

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
  // Where quota states are reported; none: the program's own record.
  tier_limit::TierLimits* tier_limits = nullptr;
  // Builds the call's client from its time limit; empty: net::cloud_client.
  std::function<base::Result<std::shared_ptr<net::HttpClient>>(std::chrono::milliseconds)> make_client;
};

// The address a call goes to (the caller's resolver, else the program's allowlist) and the
// client it is sent on (the caller's maker, else net::cloud_client), both from `options`.
std::string cloud_base_url(std::string_view base_url, const CloudCallOptions& options);
base::Result<std::shared_ptr<net::HttpClient>> cloud_call_client(const CloudCallOptions& options);

// A refused answer's body as a log field: at most 256 bytes of it (on a character boundary),
// secrets redacted, so a warning never carries what an echoing server sent back.
std::string cloud_body_for_log(std::string_view body);

// How large a chat request the cloud accepts for this session. Cloud AI off: Disabled, nothing
// sent. A non-success status is a plain error (logged), not a CloudError. Blocking.
base::Result<CloudInferenceLimits> fetch_inference_limits(std::string_view base_url, std::string_view session_token,
                                                          const CloudCallOptions& options = {});

// The chat: the whole exchange, answer streaming included, is limited to two minutes.
inline constexpr std::chrono::milliseconds kCloudChatTimeout{120'000};
inline constexpr std::string_view kCloudStreamReadError = "cloud stream read error: ";

// The largest request content the cloud accepts, 0 while unknown. Written only by the chat
// (from its answers' headers and "too long" refusals); callers cap their prompt content at it.
// A relaxed atomic: the last writer wins.
extern std::atomic<std::uint64_t> cloud_max_content_chars;

// One message of a cloud chat; the role is sent as it stands.
struct CloudMessage {
  std::string role;
  std::string content;
  bool operator==(const CloudMessage&) const = default;
};

// What a feature asks of the cloud's model. The optional members are left out of the request
// when absent; `feature` also chooses the quota an answer counts against when the cloud does not
// name it.
struct CloudChatInputs {
  std::vector<CloudMessage> messages;
  std::string base_url;  // as configured; passed through the allowlist
  std::string session_token;
  std::uint32_t max_tokens = 0;
  float temperature = 0.0f;
  std::optional<float> frequency_penalty;
  std::optional<std::string> feature;
  std::optional<std::string> model;
  std::optional<std::string> prompt_key;
};

// One streamed piece of the answer; `stop` is set on the last one.
struct CloudStreamChunk {
  std::string content;
  bool stop = false;
  bool operator==(const CloudStreamChunk&) const = default;
};

// Both members required ("content" a string, "stop" a boolean); unknown members ignored; a
// member given twice, a wrong type or text after the object refused.
base::Result<CloudStreamChunk> parse_cloud_stream_chunk(std::string_view json);

// The request body, members in the cloud's order, absent ones left out, no white space;
// message contents go through secret redaction.
std::string cloud_chat_body(const CloudChatInputs& inputs, const std::optional<base::OrderedJson>& json_schema);

// The quota a refused or accepted answer counts against when the cloud does not say.
std::string_view default_usage_metric(const std::optional<std::string>& feature);
// True when a refusal's text says the request is too long (ASCII case ignored).
bool message_says_too_long(std::string_view message);
// The number after the first "max" of a refusal's text (ASCII case ignored); none when there is
// no "max", no digit after it, or the number is past 64 bits.
std::optional<std::uint64_t> max_number_after_keyword(std::string_view message);

// An accepted answer, read on the caller's thread. It owns the exchange: dropping it, or a stop
// asked through next's token, closes the connection at once. One reader at a time.
class CloudChatStream {
 public:
  explicit CloudChatStream(std::unique_ptr<net::HttpStream> http);
  ~CloudChatStream();
  CloudChatStream(const CloudChatStream&) = delete;
  CloudChatStream& operator=(const CloudChatStream&) = delete;

  // The next chunk; none once the stream has ended (after the chunk with `stop`, or at the end
  // of the body). A failed read, a stop, a time-out or an event line past 16 MiB is one error
  // reading "cloud stream read error: …", after which the stream has ended. Lines that are not
  // data lines are ignored; a data line that is not a chunk is skipped.
  base::Result<std::optional<CloudStreamChunk>> next(std::stop_token stop = {});

 private:
  struct Lines;
  std::unique_ptr<Lines> lines_;  // none once the stream has ended
};

// Asks the cloud's model for a streamed answer. Cloud AI off: Disabled, and nothing else
// happens. Returns once the answer's head is in: on 2xx the stream (the quota cleared), else
// the CloudError of the status (429 marks the quota exhausted first); a transport failure as
// cloud_transport_error reads it. Blocking.
base::Result<std::unique_ptr<CloudChatStream>> stream_cloud_chat(CloudChatInputs inputs,
                                                                 std::optional<base::OrderedJson> json_schema,
                                                                 const CloudCallOptions& options = CloudCallOptions{
                                                                     .timeout = kCloudChatTimeout});

// The answer's pieces joined, up to the piece with `stop` or the stream's end; the stream's
// error (the text so far dropped) when one comes.
base::Result<std::string> collect_cloud_reply(CloudChatStream& stream, std::stop_token stop = {});

// The features' chat: never with a schema.
base::Result<std::unique_ptr<CloudChatStream>> cloud_chat(CloudChatInputs inputs,
                                                          const CloudCallOptions& options = CloudCallOptions{
                                                              .timeout = kCloudChatTimeout});

}  // namespace vantlecor::inference
