// The bridge's standard streams: the reply channel and its one writer, the line reader
// over standard input, and whole-line diagnostics on standard error.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "proto.h"

namespace vantlecor::bridge {

namespace detail {
struct ChannelState;
}

// One sender of the reply channel. The channel closes when the last sender is gone.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<detail::ChannelState> state);
  ReplySender(ReplySender&& other) noexcept = default;
  ReplySender& operator=(ReplySender&& other) noexcept;
  ~ReplySender();
  ReplySender clone() const;

  // Queues one value without waiting; false (value dropped) when the writer has ended.
  bool send(Json value);

 private:
  void release();
  std::shared_ptr<detail::ChannelState> state_;
};

// The receiving end, owned by the writer.
class ReplyReceiver {
 public:
  explicit ReplyReceiver(std::shared_ptr<detail::ChannelState> state);
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ~ReplyReceiver();
  // The next value in send order; none once every sender is gone and nothing is queued.
  std::optional<Json> recv();

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

std::pair<ReplySender, ReplyReceiver> make_reply_channel();

// Writes each value as one compact JSON line to `fd`, whole, before taking the next.
// Returns when the channel is closed and empty, or at the first failed write.
void run_reply_writer(ReplyReceiver receiver, int fd);

// Reads `fd` in chunks of 8192 bytes and yields one line at a time.
class StdinLineReader {
 public:
  struct EndOfInput {};
  struct Failure {
    std::string text;
  };
  using Next = std::variant<std::string, EndOfInput, Failure>;

  explicit StdinLineReader(int fd);
  // A line without its "\n" (and one "\r" before it), end of input, or a failure. A line
  // that is not valid UTF-8 is a failure ("stream did not contain valid UTF-8").
  Next read_next_line();

 private:
  int fd_;
  std::string buffer_;  // 8192 bytes
  std::size_t pos_ = 0, fill_ = 0;
  std::string pending_;
};

// Writes `line` and one "\n" to the file descriptor in one piece; failures are ignored.
void write_line(int fd, std::string_view line);

}  // namespace vantlecor::bridge
