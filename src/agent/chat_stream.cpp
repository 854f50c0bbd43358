#include "agent/chat_stream.h"

#include <algorithm>
#include <vector>

#include "base/error_kinds.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "net/http_client.h"

namespace vantlecor::agent {

namespace {

// Reads one event straight from the parser's events, with no document built. Keys are checked
// for repeats at every level; members other than the six are passed over.
class RawEventSax final : public nlohmann::json_sax<base::Json> {
 public:
  bool null() override { return value(nullptr); }
  bool boolean(bool) override { return value(nullptr, "a boolean"); }
  bool number_integer(number_integer_t) override { return value(nullptr, "an integer"); }
  bool number_unsigned(number_unsigned_t) override { return value(nullptr, "an integer"); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr, "a number"); }
  bool string(string_t& v) override { return value(&v); }
  bool binary(binary_t&) override { return value(nullptr, "binary data"); }
  bool start_object(std::size_t) override {
    if (!levels_.empty() && !value(nullptr, "an object")) return false;
    levels_.emplace_back();
    return true;
  }
  bool end_object() override {
    levels_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    if (!value(nullptr, "an array")) return false;
    levels_.push_back({.array = true});
    return true;
  }
  bool end_array() override {
    levels_.pop_back();
    return true;
  }
  bool key(string_t& k) override {
    Level& level = levels_.back();
    for (const std::string& seen : level.keys) {
      if (seen == k) return refuse("duplicate field `" + k + "`");
    }
    target_ = nullptr;
    if (levels_.size() == 1) {
      target_ = member(k);
      target_name_ = k;
    }
    level.keys.push_back(std::move(k));
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return refuse(e.what());
  }

  base::Result<RawSseEvent> result(bool parsed) {
    if (!parsed) return base::fail(error_.empty() ? std::string("invalid JSON") : error_, base::kInvalidJson);
    if (!has_type_) return base::fail("missing field `type`", base::kInvalidJson);
    return std::move(event_);
  }

 private:
  struct Level {
    bool array = false;
    std::vector<std::string> keys;
  };

  std::optional<std::string>* member(std::string_view k) {
    if (k == "type") return &type_slot_;
    if (k == "text") return &event_.text;
    if (k == "toolCallId") return &event_.tool_call_id;
    if (k == "toolName") return &event_.tool_name;
    if (k == "toolArguments") return &event_.tool_arguments;
    if (k == "finishReason") return &event_.finish_reason;
    return nullptr;
  }

  // A value where one is expected: the root must be the event object, and its six members are
  // strings (or null, which counts as absent; but "type" must be a string).
  bool value(string_t* text, std::string_view found = "null") {
    if (levels_.empty()) return refuse("invalid type: " + std::string(found) + ", expected struct RawSseEvent");
    if (levels_.size() != 1 || target_ == nullptr) return true;
    std::optional<std::string>* target = target_;
    target_ = nullptr;
    const bool is_type = target == &type_slot_;
    if (text == nullptr) {
      if (is_type || found != "null")
        return refuse("invalid type: " + std::string(found) + " for `" + target_name_ + "`, expected a string");
      target->reset();
      return true;
    }
    if (is_type) {
      event_.type = std::move(*text);
      has_type_ = true;
      return true;
    }
    *target = std::move(*text);
    return true;
  }
  bool refuse(std::string error) {
    error_ = std::move(error);
    return false;
  }

  std::vector<Level> levels_;
  std::optional<std::string>* target_ = nullptr;  // the member whose value comes next
  std::string target_name_;
  std::optional<std::string> type_slot_;  // only its address is used
  bool has_type_ = false;
  RawSseEvent event_;
  std::string error_;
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
