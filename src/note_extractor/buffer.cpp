#include "note_extractor/buffer.h"

#include <chrono>
#include <utility>

#include "base/log.h"
#include "base/text.h"

namespace vantlecor::note_extractor {
namespace {

struct AdmissionPolicy {
  std::size_t min_chars;
  std::optional<std::chrono::seconds> min_interval;
};

AdmissionPolicy policy_for(std::string_view source) {
  if (source == kSourceScreenCapture) return {400, std::chrono::seconds(300)};
  if (source == kSourceDocument) return {400, std::chrono::seconds(60)};
  return {1, std::nullopt};
}

}  // namespace

void NoteBuffer::push(std::string_view source, std::string_view text) {
  if (source == kSourceChannelMessage) return;
  const std::string_view trimmed = base::trim_unicode(text);
  if (trimmed.empty()) return;
  const AdmissionPolicy policy = policy_for(source);
  const std::size_t chars = base::char_count(trimmed);
  const base::SteadyTime now = clock_.steady_now();

  std::lock_guard lock(mutex_);
  bool admitted = chars >= policy.min_chars;
  const auto last = last_admitted_.find(source);
  if (admitted && policy.min_interval && last != last_admitted_.end()) {
    // A stored time later than now (another producer read the clock after us but took the
    // lock first) counts as no time elapsed.
    const auto elapsed = last->second < now ? now - last->second : base::Nanos::zero();
    admitted = elapsed >= *policy.min_interval;
  }
  if (!admitted) {
    log::trace(kBufferTarget, "note extractor: push not admitted",
               {log::text("source", std::string(source)), log::display("chars", chars)});
    return;
  }
  if (policy.min_interval) {
    if (last != last_admitted_.end()) {
      last->second = now;
    } else {
      last_admitted_.emplace(std::string(source), now);
    }
  }
  if (entries_.size() >= kMaxBufferedNotes) {
    log::debug(kBufferTarget, "note extractor buffer full — dropping oldest item",
               {log::display("current_len", entries_.size())});
    entries_.erase(entries_.begin());
  }
  entries_.push_back({std::string(base::truncate_utf8(trimmed, kMaxNoteBytes)), now, std::string(source)});
}

std::vector<BufferedNote> NoteBuffer::drain() {
  std::lock_guard lock(mutex_);
  return std::exchange(entries_, {});
}

BufferPeek NoteBuffer::peek() const {
  std::lock_guard lock(mutex_);
  BufferPeek out{entries_.size(), std::nullopt};
  if (!entries_.empty()) out.oldest_pushed_at = entries_.front().pushed_at;
  return out;
}

void NoteBuffer::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

NoteBuffer& note_buffer() {
  static NoteBuffer* const buffer = new NoteBuffer(base::real_clock());  // never dropped
  return *buffer;
}

void note_buffer_push(std::string_view source, std::string_view text) { note_buffer().push(source, text); }

std::vector<BufferedNote> note_buffer_drain() { return note_buffer().drain(); }

}  // namespace vantlecor::note_extractor
