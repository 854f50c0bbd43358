// Reading server-sent event streams: body bytes become text through an incremental UTF-8
// decoder, and text becomes lines. Every streamed reader (the local model server, a user's
// inference endpoint, the cloud) goes through these and applies its own payload rules on top.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::net {

// Decodes UTF-8 that arrives in pieces. A character split between two pieces waits for the
// next one; an ill-formed sequence becomes U+FFFD, one per maximal ill-formed subsequence (the
// rule of base::utf8_lossy), so the text handed out is always well-formed. One reader at a time.
class Utf8StreamDecoder {
 public:
  // Appends the text of `bytes` to `out`, keeping an incomplete character at its end.
  void decode(std::string_view bytes, std::string& out);
  // The input has ended: a kept incomplete character becomes U+FFFD.
  void finish(std::string& out);

 private:
  std::string pending_;  // at most 3 bytes of a character not yet complete
};

// The longest event line a reader keeps; a longer one ends its stream with an error, so a
// server that never sends a line feed cannot exhaust memory.
inline constexpr std::size_t kMaxEventLineBytes = 16u * 1024 * 1024;

// Splits decoded body text into lines: each without its line feed and without the carriage
// returns at its end. One reader at a time.
class EventLineReader {
 public:
  explicit EventLineReader(std::size_t max_line_bytes = kMaxEventLineBytes) : max_line_(max_line_bytes) {}

  // Takes the next piece of the body; fails with "event line longer than 16 MiB" when the
  // line it leaves unfinished is past the limit.
  base::Status feed(std::string_view bytes);
  // The next complete line, none until one is complete; fails like feed for a complete line
  // past the limit. The view holds until the next call to feed.
  base::Result<std::optional<std::string_view>> next_line();
  // The body has ended: the characters still waiting are decoded (an unfinished line stays
  // unfinished and is never handed out).
  void finish();

 private:
  base::Status too_long() const;

  std::size_t max_line_;
  Utf8StreamDecoder decoder_;
  std::string buffer_;         // decoded text; lines before pos_ have been handed out
  std::size_t pos_ = 0;        // start of the first line not yet handed out
  std::size_t scan_ = 0;       // no line feed in [pos_, scan_)
  std::size_t open_from_ = 0;  // start of the line not yet ended by a line feed
};

class HttpStream;

// The event lines of a streamed response, pulled on the reader's thread: the body's pieces are
// read as lines are needed. It owns the exchange, and releases it at the body's end, on an
// error, or when told to.
class EventLineStream {
 public:
  explicit EventLineStream(std::unique_ptr<HttpStream> http);
  ~EventLineStream();
  EventLineStream(const EventLineStream&) = delete;
  EventLineStream& operator=(const EventLineStream&) = delete;

  // The next complete line; none once the body has ended (an unfinished line is dropped) or
  // the exchange was released. A failed read or an overlong line is an error.
  base::Result<std::optional<std::string_view>> next(std::stop_token stop);
  // Ends the exchange now; the rest of the body is never read.
  void release();

 private:
  std::unique_ptr<HttpStream> http_;  // none once released
  EventLineReader lines_;
};

// The payload of an event line that begins with exactly "data: " (one blank after the
// colon): the rest of the line. None for every other line ("data:" without the blank,
// "event:", "id:", comments, blank lines).
std::optional<std::string_view> sse_data_payload(std::string_view line);

}  // namespace vantlecor::net
