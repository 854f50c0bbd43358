#include "net/sse.h"

#include "net/http_client.h"

#include <algorithm>
#include <cstdint>

namespace vantlecor::net {
namespace {

constexpr std::string_view kSseReplacement = "\xEF\xBF\xBD";

// How far the character starting at `at` fits well-formed UTF-8: `length` bytes fit (at least
// 1, the lead byte, even when it fits nothing), and `complete` tells whether they make a whole
// character. A sequence cut short by the end of the data fits as far as it goes.
struct Utf8Fit {
  std::size_t length;
  bool complete;
  bool cut = false;  // it fits so far, but the data ends before the character does
};

Utf8Fit sse_utf8_fit(std::string_view data, std::size_t at) {
  const auto b0 = static_cast<std::uint8_t>(data[at]);
  if (b0 < 0x80) return {1, true};
  std::size_t need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t fitted = 1;
  for (std::size_t k = 1; k <= need; ++k) {
    if (at + k >= data.size()) return {fitted, false, true};
    const auto b = static_cast<std::uint8_t>(data[at + k]);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {fitted, false};
    ++fitted;
  }
  return {fitted, true};
}

// Length of the run of whole characters starting at `at`.
std::size_t sse_valid_run(std::string_view data, std::size_t at) {
  std::size_t i = at;
  while (i < data.size()) {
    if (static_cast<std::uint8_t>(data[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Fit fit = sse_utf8_fit(data, i);
    if (!fit.complete) break;
    i += fit.length;
  }
  return i - at;
}

}  // namespace

void Utf8StreamDecoder::decode(std::string_view bytes, std::string& out) {
  std::string joined;
  std::string_view data = bytes;
  if (!pending_.empty()) {
    joined = std::move(pending_);
    joined.append(bytes);
    pending_.clear();
    data = joined;
  }
  std::size_t i = 0;
  while (i < data.size()) {
    const std::size_t run = sse_valid_run(data, i);
    out.append(data.substr(i, run));
    i += run;
    if (i == data.size()) break;
    const Utf8Fit fit = sse_utf8_fit(data, i);
    if (fit.cut) {
      // Cut short by the end of this piece: the rest of the character may come next.
      pending_.assign(data.substr(i));
      break;
    }
    out.append(kSseReplacement);
    i += fit.length;
  }
}

void Utf8StreamDecoder::finish(std::string& out) {
  if (pending_.empty()) return;
  pending_.clear();
  out.append(kSseReplacement);
}

base::Status EventLineReader::too_long() const {
  return base::fail("event line longer than " + std::to_string(max_line_ / (1024 * 1024)) + " MiB");
}

base::Status EventLineReader::feed(std::string_view bytes) {
  if (pos_ > 0) {
    buffer_.erase(0, pos_);
    scan_ -= pos_;
    open_from_ -= std::min(open_from_, pos_);
    pos_ = 0;
  }
  const std::size_t before = buffer_.size();
  decoder_.decode(bytes, buffer_);
  // Only the new text is searched, so a line that grows piece by piece costs no rescans.
  const std::size_t last_feed = std::string_view(buffer_).substr(before).rfind('\n');
  if (last_feed != std::string_view::npos) open_from_ = before + last_feed + 1;
  if (buffer_.size() - open_from_ > max_line_) return too_long();
  return {};
}

void EventLineReader::finish() { decoder_.finish(buffer_); }

base::Result<std::optional<std::string_view>> EventLineReader::next_line() {
  const std::size_t feed = buffer_.find('\n', scan_);
  if (feed == std::string::npos) {
    scan_ = buffer_.size();
    return std::optional<std::string_view>();
  }
  std::string_view line(buffer_.data() + pos_, feed - pos_);
  pos_ = scan_ = feed + 1;
  if (line.size() > max_line_) return base::fail(too_long().error());
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::optional<std::string_view>(line);
}

EventLineStream::EventLineStream(std::unique_ptr<HttpStream> http) : http_(std::move(http)) {}
EventLineStream::~EventLineStream() = default;

void EventLineStream::release() { http_.reset(); }

base::Result<std::optional<std::string_view>> EventLineStream::next(std::stop_token stop) {
  while (http_) {
    auto line = lines_.next_line();
    if (!line) {
      release();
      return base::fail(std::move(line).error());
    }
    if (*line) return line;
    auto piece = http_->next(stop);
    if (!piece) {
      release();
      return base::fail(std::move(piece).error());
    }
    if (!*piece) {
      release();
      break;
    }
    if (auto fed = lines_.feed(**piece); !fed) {
      release();
      return base::fail(std::move(fed).error());
    }
  }
  return std::optional<std::string_view>();
}

std::optional<std::string_view> sse_data_payload(std::string_view line) {
  constexpr std::string_view kData = "data: ";
  if (!line.starts_with(kData)) return std::nullopt;
  return line.substr(kData.size());
}

}  // namespace vantlecor::net
