#include "agent/chat_stream.h"

#include <algorithm>
#include <utility>

#include "base/error_kinds.h"
#include "base/json.h"
#include "base/json_sax.h"
#include "base/log.h"
#include "base/text.h"
#include "net/http_client.h"

namespace vantlecor::agent {

namespace {

// Reads one event straight from the parser's events (base/json_sax.h); members other than the
// six are passed over.
class RawEventSax final : public base::RootObjectSax {
 public:
  base::Result<RawSseEvent> result(bool parsed) {
    if (!parsed) return base::fail(error().empty() ? std::string("invalid JSON") : error(), base::kInvalidJson);
    if (!has_type_) return base::fail("missing field `type`", base::kInvalidJson);
    return std::move(event_);
  }

 private:
  static std::string_view kind_name(Kind kind) {
    switch (kind) {
      case Kind::Null: return "null";
      case Kind::Boolean: return "a boolean";
      case Kind::Number: return "a number";
      case Kind::String: return "a string";
      case Kind::Object: return "a map";
      case Kind::Array: return "a sequence";
      case Kind::Binary: return "binary data";
    }
    return "a value";
  }

  void member(const std::string& key) override {
    name_ = key;
    is_type_ = key == "type";
    target_ = key == "text"            ? &event_.text
              : key == "toolCallId"    ? &event_.tool_call_id
              : key == "toolName"      ? &event_.tool_name
              : key == "toolArguments" ? &event_.tool_arguments
              : key == "finishReason"  ? &event_.finish_reason
                                       : nullptr;
  }
  // "type" must be a string; the other five are strings or null (absent).
  bool member_value(Kind kind, string_t* text, bool) override {
    std::optional<std::string>* target = std::exchange(target_, nullptr);
    const bool is_type = std::exchange(is_type_, false);
    if (!is_type && target == nullptr) return true;
    if (kind == Kind::String) {
      if (is_type) {
        event_.type = std::move(*text);
        has_type_ = true;
      } else {
        *target = std::move(*text);
      }
      return true;
    }
    if (kind == Kind::Null && !is_type) {
      target->reset();
      return true;
    }
    return refuse("invalid type: " + std::string(kind_name(kind)) + " for `" + name_ + "`, expected a string");
  }
  std::string not_an_object(Kind kind) const override {
    return "invalid type: " + std::string(kind_name(kind)) + ", expected struct RawSseEvent";
  }

  std::string name_;  // of the member whose value comes next
  bool is_type_ = false;
  std::optional<std::string>* target_ = nullptr;
  bool has_type_ = false;
  RawSseEvent event_;
};

// The value of a data line: after "data:", with leading white space removed.
std::string_view data_value(std::string_view line) {
  std::string_view rest = line.substr(5);
  const std::string_view trimmed = base::trim_unicode(rest);
  if (trimmed.empty()) return {};
  return rest.substr(static_cast<std::size_t>(trimmed.data() - rest.data()));
}

// The joined data of one block; none when it has no data line.
std::optional<std::string> block_data(std::string_view block) {
  std::optional<std::string> data;
  while (!block.empty()) {
    const std::size_t lf = block.find('\n');
    std::string_view line = block.substr(0, lf);
    block = lf == std::string_view::npos ? std::string_view() : block.substr(lf + 1);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 5 || line.front() == ':' || !line.starts_with("data:")) continue;
    if (data) {
      *data += '\n';
      *data += data_value(line);
    } else {
      data.emplace(data_value(line));
    }
  }
  return data;
}

}  // namespace

base::Result<RawSseEvent> parse_raw_sse_event(std::string_view json) {
  RawEventSax reader;
  const bool parsed =
      base::Json::sax_parse(json.begin(), json.end(), &reader, nlohmann::json::input_format_t::json, true);
  return reader.result(parsed);
}

void AgentSseDecoder::feed(std::string_view bytes) {
  if (ended_) return;
  // Consumed bytes go once they are half the buffer, so each byte is moved at most once more.
  if (start_ > 0 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  if (buffer_.capacity() == 0) buffer_.reserve(4096);
  buffer_.append(bytes);
}

std::optional<AgentStreamItem> AgentSseDecoder::next() {
  while (!ended_) {
    const std::size_t end = buffer_.find("\n\n", std::max(start_, scan_));
    if (end == std::string::npos) {
      // A line feed at the very end may yet pair with the next piece's first byte.
      scan_ = buffer_.size() > start_ ? buffer_.size() - 1 : start_;
      if (buffer_.size() - start_ > kMaxAgentBlockBytes) {
        return unreadable("SSE block longer than 16 MiB", std::string_view(buffer_).substr(start_));
      }
      return std::nullopt;
    }
    const std::string_view block(buffer_.data() + start_, end - start_);
    start_ = end + 2;
    scan_ = start_;
    if (!base::is_valid_utf8(block)) continue;
    std::optional<std::string> data = block_data(block);
    if (!data) continue;
    auto event = parse_raw_sse_event(*data);
    if (!event) return unreadable(event.error().message, *data);
    return AgentStreamItem(std::move(*event));
  }
  return std::nullopt;
}

std::optional<AgentStreamItem> AgentSseDecoder::unreadable(std::string_view error, std::string_view data) {
  log::warn(kAgentClientTarget, "agent chat: failed to parse SSE event",
            {log::text("error", std::string(error)),
             log::text("payload", base::utf8_lossy(base::first_chars(data, 120)))});
  ended_ = true;
  buffer_.clear();
  buffer_.shrink_to_fit();
  return AgentStreamItem(AgentStreamError{std::string(kAgentStreamUnreadable)});
}

AgentChatStream::AgentChatStream(std::unique_ptr<net::HttpStream> http) : http_(std::move(http)) {}

AgentChatStream::~AgentChatStream() = default;

std::optional<AgentStreamItem> AgentChatStream::next(std::stop_token stop) {
  while (http_) {
    if (auto item = decoder_.next()) return finish(std::move(item));
    auto chunk = http_->next(stop);
    if (!chunk) {
      log::warn(kAgentClientTarget, "agent chat: SSE byte stream error", {log::text("error", chunk.error().chain())});
      return finish(AgentStreamItem(AgentStreamError{std::string(kAgentStreamDropped)}));
    }
    if (!*chunk) break;  // the body's end: an unfinished block is dropped
    decoder_.feed(**chunk);
  }
  http_.reset();
  return std::nullopt;
}

std::optional<AgentStreamItem> AgentChatStream::finish(std::optional<AgentStreamItem> item) {
  const auto* event = std::get_if<RawSseEvent>(&*item);
  // After the turn's "stop" or an error nothing more is read.
  if (event == nullptr || event->type == "stop") http_.reset();
  return item;
}

}  // namespace vantlecor::agent
