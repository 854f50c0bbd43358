// How the user writes, measured from the user's own sent messages, and the drafting prompt's
// "voice contract" made from those measurements. Counts and examples, not a model. Every
// function here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantlecor::voice_fingerprint {

struct VoiceFingerprint {
  std::vector<std::string> greeting_examples;  // distinct, first seen first
  std::vector<std::string> signoff_examples;   // distinct, first seen first
  std::vector<std::uint64_t> word_counts;      // words per message, ascending
  std::vector<std::string> never_used;         // watched characters no sample holds
  std::uint64_t samples = 0;
  std::uint64_t lowercase_starts = 0;  // sentences whose first letter is lower-case
  std::uint64_t sentence_starts = 0;   // sentences that start with a letter
  std::uint64_t greeting_messages = 0;
  std::uint64_t signoff_messages = 0;
  std::uint64_t emoji_messages = 0;
  std::uint64_t ellipsis_count = 0;     // "..." over all messages, without overlap
  std::uint64_t exclamation_count = 0;  // "!" over all messages
  // Measured from the user's sent messages in general: the recipient had too little history.
  bool general_fallback = false;

  bool operator==(const VoiceFingerprint&) const = default;
};

// The measurements over `samples`, or nothing with fewer than 3 samples (5 when measured
// from general messages, `general_fallback`). The greeting and sign-off examples are the
// user's own words as written.
std::optional<VoiceFingerprint> measure_voice_fingerprint(const std::vector<std::string>& samples,
                                                          bool general_fallback);

// The prompt block stating the measurements as rules to follow; ends with a line feed.
std::string voice_contract_block(const VoiceFingerprint& fingerprint);

// `text` before its signature: up to the first line that is exactly "--" or "-- " (line
// terminators aside), trailing white space removed. All of the text without such a line.
std::string_view voice_lines(std::string_view text);

// True when `text` looks like pasted log output: more than five non-blank lines, at least a
// third of them log-like (a level word such as "ERROR" followed by a tab, blank or ':'; two
// tabs; or more than 11 timestamp characters among the first 40).
bool voice_log_level_scan(std::string_view text);

}  // namespace vantlecor::voice_fingerprint
