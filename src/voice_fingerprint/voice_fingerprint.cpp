#include "voice_fingerprint/voice_fingerprint.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "base/text.h"

namespace vantlecor::voice_fingerprint {
namespace {

constexpr std::array<std::string_view, 7> kGreetingWords = {
    "good morning", "good afternoon", "good evening", "hello", "hey", "dear", "hi"};
constexpr std::array<std::string_view, 11> kSignoffPhrases = {"best regards", "thank you", "talk soon", "take care",
                                                              "cheers man",   "later bro", "thanks",    "cheers",
                                                              "regards",      "later",     "best"};
constexpr std::array<std::string_view, 7> kLogLevelWords = {"INFO",  "WARN",  "WARNING", "ERROR",
                                                            "DEBUG", "TRACE", "FATAL"};
// Typographic characters whose absence is worth telling the model, in reporting order.
constexpr std::array<std::string_view, 5> kWatchedChars = {"\u2014", "\u2013", ";", "\u201C", "\u2019"};

constexpr std::size_t kMinRecipientSamples = 3;
constexpr std::size_t kMinGeneralSamples = 5;
constexpr std::size_t kMinSamplesForAbsence = 10;  // never_used and "never write ..." need this many
constexpr std::size_t kWordsOfAShortLine = 4;
constexpr std::size_t kSignoffWindowBytes = 40;
constexpr std::size_t kTimestampWindowChars = 40;
constexpr std::size_t kTimestampCharsOver = 11;
constexpr double kMostly = 0.6;
constexpr double kSometimes = 0.2;

// The code point at byte `at` of `text` (negative when ill-formed) and the offset after it.
UChar32 voice_code_point(std::string_view text, std::size_t& at) {
  UChar32 c;
  int32_t i = static_cast<int32_t>(at);
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  at = static_cast<std::size_t>(i);
  return c;
}

bool voice_is_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }
bool voice_is_letter(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
bool voice_is_alnum(UChar32 c) { return voice_is_letter(c) || (c >= 0 && u_isdigit(c)); }

bool voice_has_alnum(std::string_view text) {
  for (std::size_t at = 0; at < text.size();)
    if (voice_is_alnum(voice_code_point(text, at))) return true;
  return false;
}

// `text` without white space at its start.
std::string_view voice_trim_start(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    if (!voice_is_space(voice_code_point(text, next))) break;
    at = next;
  }
  return text.substr(at);
}

// `text` without white space at its end.
std::string_view voice_trim_end(std::string_view text) {
  int32_t end = static_cast<int32_t>(text.size());
  while (end > 0) {
    int32_t i = end;
    UChar32 c;
    U8_PREV(text.data(), 0, i, c);
    if (!voice_is_space(c)) break;
    end = i;
  }
  return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view voice_strip_end(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

// An example as shown: trimmed, then without trailing ',' and '!', then without trailing
// white space again.
std::string voice_example(std::string_view text) {
  return std::string(voice_trim_end(voice_strip_end(base::trim_unicode(text), ",!")));
}

// Maximal runs of non-white-space characters.
std::vector<std::string_view> voice_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t here = at;
    const bool space = voice_is_space(voice_code_point(text, at));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::size_t voice_word_count(std::string_view text) { return voice_words(text).size(); }

// The lines of `text`, split at line feeds; a carriage return before a line feed belongs to
// the terminator.
std::vector<std::string_view> voice_split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) return lines;
    start = lf + 1;
  }
}

// The trimmed lines that are not blank.
std::vector<std::string_view> voice_filled_lines(std::string_view text) {
  std::vector<std::string_view> filled;
  for (auto line : voice_split_lines(text)) {
    line = base::trim_unicode(line);
    if (!line.empty()) filled.push_back(line);
  }
  return filled;
}

template <std::size_t N>
bool voice_starts_with_any(std::string_view text, const std::array<std::string_view, N>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [text](std::string_view p) { return text.starts_with(p); });
}

bool voice_is_emoji(UChar32 c) {
  return (c >= 0x2600 && c <= 0x27BF) || (c >= 0x1F000 && c <= 0x1F2FF) || (c >= 0x1F300 && c <= 0x1FAFF);
}

std::uint64_t voice_ellipses(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t at = text.find("..."); at != std::string_view::npos; at = text.find("...", at + 3)) ++count;
  return count;
}

// Sentences (pieces between '.', '!', '?' and line feeds) that start with a letter, and
// those of them whose letter is lower-case.
void voice_count_sentence_starts(std::string_view text, VoiceFingerprint& fp) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(".!?\n", start), text.size());
    const auto piece = voice_trim_start(text.substr(start, end - start));
    if (!piece.empty()) {
      std::size_t at = 0;
      const UChar32 first = voice_code_point(piece, at);
      if (voice_is_letter(first)) {
        ++fp.sentence_starts;
        if (u_hasBinaryProperty(first, UCHAR_LOWERCASE)) ++fp.lowercase_starts;
      }
    }
    start = end + 1;
  }
}

// The greeting of a message's first non-blank line, as the user wrote it.
std::optional<std::string> voice_greeting(std::string_view text) {
  const auto lines = voice_filled_lines(text);
  if (lines.empty()) return std::nullopt;
  const std::string_view line = lines.front();
  const std::string lowered = base::to_lower(line);
  if (lowered.size() != line.size()) return std::nullopt;
  const auto word = std::find_if(kGreetingWords.begin(), kGreetingWords.end(), [&lowered](std::string_view w) {
    if (!lowered.starts_with(w)) return false;
    std::size_t at = w.size();
    return at == lowered.size() || !voice_is_alnum(voice_code_point(lowered, at));
  });
  if (word == kGreetingWords.end()) return std::nullopt;
  if (voice_word_count(line) <= kWordsOfAShortLine) return voice_example(line);
  // A longer line: the greeting ends at a word closing it (",", "." or "!" at its end, or
  // no letter or digit in it) within the two words after the greeting word.
  std::size_t at = word->size();
  for (int inspected = 0; inspected < 2; ++inspected) {
    const auto rest = voice_trim_start(line.substr(at));
    if (rest.empty()) return std::nullopt;
    const auto next = voice_words(rest).front();
    at = line.size() - rest.size() + next.size();
    if (next.ends_with(',') || next.ends_with('.') || next.ends_with('!') || !voice_has_alnum(next))
      return voice_example(line.substr(0, at));
  }
  return std::nullopt;
}

// A closing phrase in the last 40 bytes of `line` (already lower-cased as `lowered`), after
// the end of a sentence and followed by fewer than three words: from there to the end.
std::optional<std::string> voice_signoff_in_line(std::string_view line, std::string_view lowered) {
  for (const auto phrase : kSignoffPhrases) {
    for (std::size_t at = lowered.find(phrase); at != std::string_view::npos; at = lowered.find(phrase, at + 1)) {
      if (line.size() - at > kSignoffWindowBytes) continue;
      const auto before = voice_trim_end(line.substr(0, at));
      if (!before.empty() && before.back() != '.' && before.back() != '!' && before.back() != '?') continue;
      const std::size_t end = at + phrase.size();
      std::size_t after = end;
      if (end < line.size() && voice_is_alnum(voice_code_point(lowered, after))) continue;
      const auto tail = line.substr(end);
      const auto rest = tail.substr(std::min(tail.find_first_not_of(",. !"), tail.size()));
      if (voice_word_count(rest) >= 3) continue;
      return voice_example(line.substr(at));
    }
  }
  return std::nullopt;
}

// The sign-off of a message's last non-blank lines, as the user wrote it.
std::optional<std::string> voice_signoff(std::string_view text) {
  const auto lines = voice_filled_lines(text);
  if (lines.empty()) return std::nullopt;
  const std::string_view last = lines.back();
  const auto closing = voice_trim_end(voice_strip_end(last, "!,."));
  const std::size_t closing_words = voice_word_count(closing);
  if (closing_words <= kWordsOfAShortLine && voice_starts_with_any(base::to_lower(closing), kSignoffPhrases))
    return std::string(closing);
  if (closing_words == 1 && lines.size() >= 2) {
    // "Thanks," on one line and the name on the next.
    const auto previous = voice_strip_end(lines[lines.size() - 2], "!,.");
    if (voice_word_count(previous) <= kWordsOfAShortLine &&
        voice_starts_with_any(base::to_lower(previous), kSignoffPhrases))
      return std::string(previous) + ",\n" + std::string(closing);
  }
  const std::string lowered = base::to_lower(last);
  if (lowered.size() != last.size()) return std::nullopt;
  return voice_signoff_in_line(last, lowered);
}

void voice_add_example(std::vector<std::string>& examples, std::string example) {
  if (std::find(examples.begin(), examples.end(), example) == examples.end()) examples.push_back(std::move(example));
}

bool voice_is_log_like(std::string_view line) {
  line = voice_trim_start(line);
  for (const auto word : kLogLevelWords) {
    if (line.size() > word.size() && line.starts_with(word)) {
      const char after = line[word.size()];
      if (after == '\t' || after == ' ' || after == ':') return true;
    }
  }
  if (std::count(line.begin(), line.end(), '\t') >= 2) return true;
  std::size_t stamp_chars = 0;
  std::size_t at = 0;
  for (std::size_t n = 0; n < kTimestampWindowChars && at < line.size(); ++n) {
    const UChar32 c = voice_code_point(line, at);
    if ((c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':') ++stamp_chars;
  }
  return stamp_chars > kTimestampCharsOver;
}

// `count` / `of` as a share; callers make sure `of` is not 0.
double voice_share(std::uint64_t count, std::uint64_t of) {
  return static_cast<double>(count) / static_cast<double>(of);
}

}  // namespace

std::optional<VoiceFingerprint> measure_voice_fingerprint(const std::vector<std::string>& samples,
                                                          bool general_fallback) {
  if (samples.size() < (general_fallback ? kMinGeneralSamples : kMinRecipientSamples)) return std::nullopt;
  VoiceFingerprint fp;
  fp.general_fallback = general_fallback;
  std::array<bool, kWatchedChars.size()> seen{};
  for (const auto& text : samples) {
    fp.word_counts.push_back(voice_word_count(text));
    fp.ellipsis_count += voice_ellipses(text);
    fp.exclamation_count += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '!'));
    for (std::size_t at = 0; at < text.size();) {
      if (voice_is_emoji(voice_code_point(text, at))) {
        ++fp.emoji_messages;
        break;
      }
    }
    for (std::size_t i = 0; i < kWatchedChars.size(); ++i)
      seen[i] = seen[i] || text.find(kWatchedChars[i]) != std::string::npos;
    voice_count_sentence_starts(text, fp);
    if (auto greeting = voice_greeting(text)) {
      ++fp.greeting_messages;
      voice_add_example(fp.greeting_examples, std::move(*greeting));
    }
    if (auto signoff = voice_signoff(text)) {
      ++fp.signoff_messages;
      voice_add_example(fp.signoff_examples, std::move(*signoff));
    }
  }
  fp.samples = samples.size();
  std::sort(fp.word_counts.begin(), fp.word_counts.end());
  if (samples.size() >= kMinSamplesForAbsence) {
    for (std::size_t i = 0; i < kWatchedChars.size(); ++i)
      if (!seen[i]) fp.never_used.emplace_back(kWatchedChars[i]);
  }
  return fp;
}

std::string voice_contract_block(const VoiceFingerprint& fp) {
  std::string out =
      "# Voice contract (MEASURED from the user's real sent messages)\n\n"
      "These are observed facts about how this user actually writes, not style suggestions. Where they "
      "conflict with any generic style guidance elsewhere in this prompt, THESE WIN.\n\n";
  if (fp.general_fallback) {
    out += fmt::format(
        "Measured from {} recent messages the user sent (not enough history with this recipient to be more "
        "specific):\n",
        fp.samples);
  } else {
    out += fmt::format("Measured from {} recent messages the user sent to THIS recipient:\n", fp.samples);
  }
  if (fp.sentence_starts > 0 && fp.lowercase_starts > 0) {
    const double lower = voice_share(fp.lowercase_starts, fp.sentence_starts);
    if (lower >= kMostly)
      out += "- They start sentences lowercase. Do the same \u2014 capitalizing would not sound like them.\n";
    else if (lower >= kSometimes)
      out += "- They are relaxed about capitalization; some sentences start lowercase.\n";
  }
  if (fp.greeting_messages == 0 || fp.samples == 0) {
    out += "- No greeting line. They just start talking.\n";
  } else if (voice_share(fp.greeting_messages, fp.samples) >= kMostly) {
    out += fp.greeting_examples.empty()
               ? std::string("- They open with a greeting.\n")
               : fmt::format("- They open with a greeting, e.g. \"{}\".\n", fp.greeting_examples.front());
  }
  if (fp.signoff_messages == 0 || fp.samples == 0) {
    out += "- No sign-off. The message just ends.\n";
  } else if (voice_share(fp.signoff_messages, fp.samples) >= kMostly) {
    out += fp.signoff_examples.empty() ? std::string("- They usually sign off.\n")
                                       : fmt::format("- They sign off, e.g. \"{}\".\n", fp.signoff_examples.front());
  }
  if (!fp.word_counts.empty()) {
    out += fmt::format(
        "- Their messages here usually run about {} words. Match that economy by leaving out filler and courtesy "
        "padding, NEVER by compressing: always write the complete, natural sentences the samples show. Dense "
        "content \u2014 figures, several points \u2014 gets the extra sentences it needs; a shorthand data dump "
        "squeezed toward a word count is not their voice.\n",
        fp.word_counts[fp.word_counts.size() / 2]);
  }
  if (fp.emoji_messages == 0 || fp.samples == 0) {
    out += "- They don't use emoji here.\n";
  } else {
    const double emoji = voice_share(fp.emoji_messages, fp.samples);
    if (emoji >= kMostly)
      out += "- Emoji are part of their voice here.\n";
    else if (emoji >= kSometimes)
      out += "- An occasional emoji is in character.\n";
  }
  if (fp.ellipsis_count >= fp.samples)
    out += "- They use \"...\" as a pause, often several times in one message. It is part of their rhythm.\n";
  else if (fp.samples >= kMinSamplesForAbsence && fp.ellipsis_count == 0)
    out += "- They never write \"...\".\n";
  if (fp.exclamation_count >= 2 * fp.samples) out += "- Exclamation marks are common in their writing.\n";
  if (!fp.never_used.empty()) {
    out += "- These characters appear NOWHERE in their sent mail \u2014 never type them: ";
    for (std::size_t i = 0; i < fp.never_used.size(); ++i) {
      if (i > 0) out += ", ";
      out += '"' + fp.never_used[i] + '"';
    }
    out += ".\n";
  }
  return out;
}

std::string_view voice_lines(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    auto line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line == "--" || line == "-- ") return voice_trim_end(text.substr(0, start));
    start = end + 1;
  }
  return voice_trim_end(text);
}

bool voice_log_level_scan(std::string_view text) {
  std::size_t filled = 0;
  std::size_t log_like = 0;
  for (const auto line : voice_split_lines(text)) {
    if (base::trim_unicode(line).empty()) continue;
    ++filled;
    if (voice_is_log_like(line)) ++log_like;
  }
  return filled > 5 && log_like * 3 >= filled;
}

}  // namespace vantlecor::voice_fingerprint
