#include "io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace vantlecor::bridge {

namespace detail {
struct ChannelState {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Json> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

ReplySender::ReplySender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mu);
  ++state_->senders;
}

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

ReplySender::~ReplySender() { release(); }

void ReplySender::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    --state_->senders;
  }
  state_->cv.notify_all();
  state_.reset();
}

ReplySender ReplySender::clone() const { return ReplySender(state_); }

bool ReplySender::send(Json value) {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->receiver_alive) return false;
    state_->queue.push_back(std::move(value));
  }
  state_->cv.notify_all();
  return true;
}

ReplyReceiver::ReplyReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}

ReplyReceiver::~ReplyReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mu);
  state_->receiver_alive = false;
  state_->queue.clear();
}

std::optional<Json> ReplyReceiver::recv() {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
  if (state_->queue.empty()) return std::nullopt;
  Json value = std::move(state_->queue.front());
  state_->queue.pop_front();
  return value;
}

std::pair<ReplySender, ReplyReceiver> make_reply_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {ReplySender(state), ReplyReceiver(state)};
}

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void run_reply_writer(ReplyReceiver receiver, int fd) {
  while (auto value = receiver.recv()) {
    std::string line = base::compact(*value);
    line.push_back('\n');
    // Unbuffered: once write() returns, the line is with the operating system.
    if (!write_all(fd, line)) return;
  }
}

StdinLineReader::StdinLineReader(int fd) : fd_(fd), buffer_(8192, '\0') {}

StdinLineReader::Next StdinLineReader::read_next_line() {
  bool appended = false;
  for (;;) {
    if (pos_ == fill_) {
      ssize_t n;
      do {
        n = ::read(fd_, buffer_.data(), buffer_.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0 && errno != EBADF) {
        int code = errno;
        pending_.clear();
        return Failure{fmt::format("{} (os error {})", std::strerror(code), code)};
      }
      pos_ = 0;
      fill_ = n < 0 ? 0 : static_cast<std::size_t>(n);
      if (fill_ == 0) break;  // end of input (a missing standard input reads as empty)
    }
    const char* start = buffer_.data() + pos_;
    const void* nl = std::memchr(start, '\n', fill_ - pos_);
    if (nl != nullptr) {
      std::size_t len = static_cast<const char*>(nl) - start + 1;
      pending_.append(start, len);
      pos_ += len;
      appended = true;
      break;
    }
    pending_.append(start, fill_ - pos_);
    appended = appended || fill_ > pos_;
    pos_ = fill_;
  }
  std::string line = std::move(pending_);
  pending_.clear();
  if (!base::is_valid_utf8(line)) return Failure{"stream did not contain valid UTF-8"};
  if (!appended) return EndOfInput{};
  if (!line.empty() && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return line;
}

void write_line(int fd, std::string_view line) {
  static std::mutex mu;
  std::string whole(line);
  whole.push_back('\n');
  std::lock_guard lock(mu);
  (void)write_all(fd, whole);
}

}  // namespace vantlecor::bridge
