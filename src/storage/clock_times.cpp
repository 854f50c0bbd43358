#include "storage/clock_times.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "storage/fixed_regex.h"

namespace vantlecor::storage {

namespace {

// The pattern as the regex engine reads it: its \s is spelled as the White_Space property,
// since the engine's own \s leaves out a few white-space characters (U+000B, U+0085).
constexpr const char* kEnginePattern = R"(\b([01]?\d|2[0-3]):[0-5]\d(:[0-5]\d)?([\p{White_Space}]?[AaPp][Mm])?\b)";

const FixedRegex kClockTimeRegex(kEnginePattern);

// The same masking without the regex engine, for the common case: every decision it has to
// make is about ASCII bytes. It follows the engine's leftmost, backtracking order exactly, and
// gives up (none) as soon as a decision would need a non-ASCII character classified (a
// digit, white space or a word character of another script, or a combining mark), so the
// engine decides those texts.
class AsciiClockTimes {
 public:
  explicit AsciiClockTimes(std::string_view text) : t_(text) {}

  // The byte ranges of the clock times, in order; none when the engine has to decide.
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> find() {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    spans.reserve(64);
    std::size_t from = 0;  // where the next match may start
    for (std::size_t colon = t_.find(':'); colon != std::string_view::npos; colon = t_.find(':', colon + 1)) {
      if (colon > 0 && !ascii(t_[colon - 1])) return std::nullopt;  // an hour digit of another script?
      for (std::size_t start = colon >= 2 ? colon - 2 : 0; start < colon; ++start) {
        if (start < from || !is_ascii_digit(t_[start])) continue;
        const std::size_t end = match_at(start);
        if (uncertain_) return std::nullopt;
        if (end == kNone) continue;
        spans.emplace_back(start, end);
        from = end;
        break;
      }
    }
    return spans;
  }

 private:
  static bool ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
  static bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
  static bool ascii_word(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  }
  bool at(std::size_t i, char c) const { return i < t_.size() && t_[i] == c; }
  bool in(std::size_t i, char lo, char hi) const { return i < t_.size() && t_[i] >= lo && t_[i] <= hi; }
  // \d at i; a non-ASCII byte cannot be told here.
  bool digit(std::size_t i) {
    if (i >= t_.size()) return false;
    if (!ascii(t_[i])) uncertain_ = true;
    return is_ascii_digit(t_[i]);
  }
  bool white(std::size_t i) {
    if (i >= t_.size()) return false;
    if (!ascii(t_[i])) uncertain_ = true;
    const char c = t_[i];
    return c == ' ' || (c >= '\t' && c <= '\r');
  }
  // Whether the byte at i is a word character; the ends of the text are not.
  bool word(std::size_t i) {
    if (i >= t_.size()) return false;
    if (!ascii(t_[i])) uncertain_ = true;
    return ascii_word(t_[i]);
  }
  bool boundary(std::size_t i) { return (i > 0 && word(i - 1)) != word(i); }

  // The end of the match starting at `start`, trying the pattern's choices in its order; kNone
  // when there is none. (Plain offsets rather than optionals: this runs for every colon.)
  std::size_t match_at(std::size_t start) {
    if (!boundary(start) || uncertain_) return kNone;
    // ([01]?\d|2[0-3]): the optional digit taken first, then left out, then the 20s.
    std::size_t hours[3];
    int n = 0;
    if (in(start, '0', '1')) {
      if (digit(start + 1)) hours[n++] = start + 2;
      if (uncertain_) return kNone;
    }
    if (digit(start)) hours[n++] = start + 1;
    if (at(start, '2') && in(start + 1, '0', '3')) hours[n++] = start + 2;
    for (int h = 0; h < n; ++h) {
      if (const std::size_t end = after_hour(hours[h]); end != kNone) return end;
      if (uncertain_) return kNone;
    }
    return kNone;
  }

  std::size_t after_hour(std::size_t h) {
    if (!at(h, ':') || !in(h + 1, '0', '5') || !digit(h + 2)) return kNone;
    const std::size_t m = h + 3;
    // (:[0-5]\d)? taken first, then left out.
    if (at(m, ':') && in(m + 1, '0', '5') && digit(m + 2)) {
      if (const std::size_t end = after_seconds(m + 3); end != kNone) return end;
    }
    if (uncertain_) return kNone;
    return after_seconds(m);
  }

  // (\s?[AaPp][Mm])? taken first (with the space, then without), then left out; \b last.
  std::size_t after_seconds(std::size_t s) {
    if (white(s)) {
      if (const std::size_t end = meridiem_at(s + 1); end != kNone) return end;
    }
    if (uncertain_) return kNone;
    if (const std::size_t end = meridiem_at(s); end != kNone) return end;
    if (uncertain_) return kNone;
    return boundary(s) ? s : kNone;
  }

  std::size_t meridiem_at(std::size_t a) {
    if ((at(a, 'A') || at(a, 'a') || at(a, 'P') || at(a, 'p')) && (at(a + 1, 'M') || at(a + 1, 'm')) &&
        boundary(a + 2)) {
      return a + 2;
    }
    return kNone;
  }

  static constexpr std::size_t kNone = std::string_view::npos;

  std::string_view t_;
  bool uncertain_ = false;
};

// The byte ranges the engine finds.
std::vector<std::pair<std::size_t, std::size_t>> engine_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  std::unique_ptr<UText, decltype(&utext_close)> owned(ut, &utext_close);
  std::unique_ptr<icu::RegexMatcher> matcher(kClockTimeRegex.pattern().matcher(status));
  if (U_FAILURE(status) || matcher == nullptr) return spans;  // out of memory only
  matcher->reset(ut);
  while (matcher->find(status) && U_SUCCESS(status)) {
    // Indices of a UTF-8 text are byte offsets into it.
    const auto start = static_cast<std::size_t>(matcher->start64(status));
    const auto end = static_cast<std::size_t>(matcher->end64(status));
    if (U_FAILURE(status)) break;
    spans.emplace_back(start, end);
  }
  return spans;
}

std::string join_pieces(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  if (text.empty()) return {};
  // Sized once: every match is at least as long as its mask, so the text's size is enough.
  std::string out(text.size(), '\0');
  char* at = out.data();
  std::size_t copied = 0;
  for (const auto& [start, end] : spans) {
    std::memcpy(at, text.data() + copied, start - copied);
    at += start - copied;
    std::memcpy(at, kClockTimeMask.data(), kClockTimeMask.size());
    at += kClockTimeMask.size();
    copied = end;
  }
  std::memcpy(at, text.data() + copied, text.size() - copied);
  at += text.size() - copied;
  out.resize(static_cast<std::size_t>(at - out.data()));
  return out;
}

}  // namespace

std::string mask_clock_times(std::string_view text) {
  auto spans = AsciiClockTimes(text).find();
  return join_pieces(text, spans ? *spans : engine_spans(text));
}

std::string mask_clock_times_by_engine(std::string_view text) { return join_pieces(text, engine_spans(text)); }

std::string dedup_hash(std::string_view text) { return base::sha256_hex(mask_clock_times(text)); }

}  // namespace vantlecor::storage
