// The cloud's answer to one agent turn: a server-sent event stream of blocks separated by
// exactly "\n\n", each carrying one JSON event in its "data:" lines. The decoder turns bytes into
// events; the stream reads the answer on the consumer's thread and owns the exchange.
// Logs to "vantlecor_desktop_lib::agent::client".
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

namespace vantlecor::net {
class HttpStream;
}

namespace vantlecor::agent {

inline constexpr std::string_view kAgentClientTarget = "vantlecor_desktop_lib::agent::client";

// One decoded event. `type` is required; the other members are absent when missing or null.
struct RawSseEvent {
  std::string type;
  std::optional<std::string> text;
  std::optional<std::string> tool_call_id;
  std::optional<std::string> tool_name;
  std::optional<std::string> tool_arguments;
  std::optional<std::string> finish_reason;
  bool operator==(const RawSseEvent&) const = default;
};

// Reads one event object strictly: a key given twice (at any depth) or a missing or non-string
// "type" is refused, as is a known member that is neither a string nor null; other members are
// ignored.
base::Result<RawSseEvent> parse_raw_sse_event(std::string_view json);

// A stream error: the sentence the user reads. Always the stream's last item.
struct AgentStreamError {
  std::string message;
  bool operator==(const AgentStreamError&) const = default;
};
using AgentStreamItem = std::variant<RawSseEvent, AgentStreamError>;

inline constexpr std::string_view kAgentStreamDropped =
    "The connection to the AI service dropped partway through. Please try again.";
inline constexpr std::string_view kAgentStreamUnreadable =
    "The AI service sent a response we couldn't read. Please try again.";
// A block still open past this many bytes ends the stream as unreadable.
inline constexpr std::size_t kMaxAgentBlockBytes = 16u * 1024 * 1024;

// Frames and decodes blocks from bytes fed in any pieces. A block that is not UTF-8 or carries
// no data is skipped; data that is not an event, or a block past kMaxAgentBlockBytes, is one
// error item, after which the decoder has ended. One thread at a time.
class AgentSseDecoder {
 public:
  void feed(std::string_view bytes);
  // The next item of the bytes fed so far; none until another block is complete.
  std::optional<AgentStreamItem> next();
  bool ended() const { return ended_; }

 private:
  std::optional<AgentStreamItem> unreadable(std::string_view error, std::string_view data);

  std::string buffer_;
  std::size_t start_ = 0;  // bytes before it are consumed
  std::size_t scan_ = 0;   // no block end starts in [start_, scan_)
  bool ended_ = false;
};

// An accepted answer, read on the consumer's thread. Items come in block order; reading stops
// after the "stop" event, at the body's end, or after the one stream error (a failed read or a
// stop asked through `stop` reads "The connection … dropped …"). Dropping it closes the
// connection at once.
class AgentChatStream {
 public:
  explicit AgentChatStream(std::unique_ptr<net::HttpStream> http);
  ~AgentChatStream();
  AgentChatStream(const AgentChatStream&) = delete;
  AgentChatStream& operator=(const AgentChatStream&) = delete;

  // The next item; none once the stream is over.
  std::optional<AgentStreamItem> next(std::stop_token stop = {});

 private:
  std::optional<AgentStreamItem> finish(std::optional<AgentStreamItem> item);

  std::unique_ptr<net::HttpStream> http_;  // none once the stream is over
  AgentSseDecoder decoder_;
};

}  // namespace vantlecor::agent
