// The note extraction buffer: recent texts the user saw or produced, gathered for the note
// extractor. Producers push with a fixed source word; the buffer admits texts per source
// (one source never, a minimum length, spaced-out admissions for the busy sources), keeps
// the newest 20, each cut to 2048 bytes, and hands them all over in one drain.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace vantlecor::note_extractor {

inline constexpr std::string_view kBufferTarget = "vantlecor_desktop_lib::note_extractor::buffer";

// The producers' source words.
inline constexpr std::string_view kSourceScreenCapture = "screen_capture";
inline constexpr std::string_view kSourceDocument = "document";
inline constexpr std::string_view kSourceMeetingTranscript = "meeting_transcript";
inline constexpr std::string_view kSourceChannelMessage = "channel_message";  // never admitted

inline constexpr std::size_t kMaxBufferedNotes = 20;
inline constexpr std::size_t kMaxNoteBytes = 2048;

struct BufferedNote {
  std::string text;            // trimmed, at most kMaxNoteBytes, cut at a character boundary
  base::SteadyTime pushed_at;  // read before the push waited for the lock
  std::string source;
};

// What the note extractor's scheduler looks at before it decides to drain.
struct BufferPeek {
  std::size_t count = 0;
  std::optional<base::SteadyTime> oldest_pushed_at;
};

// Thread-safe: mutex_ guards entries_ and last_admitted_. No I/O and no waiting while held.
class NoteBuffer {
 public:
  explicit NoteBuffer(const base::Clock& clock) : clock_(clock) {}
  NoteBuffer(const NoteBuffer&) = delete;
  NoteBuffer& operator=(const NoteBuffer&) = delete;

  // Never fails; the producer does not learn whether the text was kept.
  void push(std::string_view source, std::string_view text);
  // Every entry, oldest first; the buffer is left empty and the admission times untouched.
  std::vector<BufferedNote> drain();
  BufferPeek peek() const;
  // Drops every entry (a vault was unmounted or switched: its texts must not reach the
  // next account's notes). The admission times are kept, as after a drain.
  void clear();

 private:
  const base::Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<BufferedNote> entries_;                                   // oldest first
  std::map<std::string, base::SteadyTime, std::less<>> last_admitted_;  // throttled sources only
};

// The one process-wide buffer on the real clock, made on first use and never dropped.
NoteBuffer& note_buffer();
void note_buffer_push(std::string_view source, std::string_view text);
std::vector<BufferedNote> note_buffer_drain();

}  // namespace vantlecor::note_extractor
