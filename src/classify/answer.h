// The classifier model's answer: the JSON object cut out of its text, read strictly, and
// normalised into the classification the rest of the program acts on (levels clamped, the
// inbox signals gated, free words mapped onto small vocabularies). Pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::classify {

inline constexpr std::string_view kNoJsonObject = "no JSON object found in classifier output";
inline constexpr std::string_view kDeserializeFailed = "classifier output failed RawClassification deserialize";

struct RawCommitment {
  std::string description;
  std::optional<std::string> deadline;
  std::optional<std::string> deadline_kind;
  std::optional<std::string> direction;
  std::optional<std::string> deadline_date;
  bool operator==(const RawCommitment&) const = default;
};

// The answer as the model wrote it (camelCase keys in JSON).
struct RawClassification {
  std::int64_t level = 0;
  std::optional<std::string> extracted_deadline_utc;
  std::optional<std::string> message_type;
  std::vector<std::string> topics;
  std::optional<std::string> tone;
  bool is_decision_request = false;
  bool draft_reply_needed = false;
  std::optional<std::string> reasoning;
  float confidence = 0.0f;
  std::optional<std::string> decision_kind;
  std::vector<RawCommitment> commitments;
  bool is_closure = false;
  bool operator==(const RawClassification&) const = default;
};

enum class DeadlineKind { None, Today, Tomorrow, EndOfWeek, NextWeek };
enum class CommitmentDirection { IPromised, TheyPromised, TheyRequested };

struct ClassifiedCommitment {
  std::string description;              // trimmed, never empty
  std::optional<std::string> deadline;  // the phrase, trimmed
  std::optional<std::chrono::sys_days> deadline_date;
  CommitmentDirection direction = CommitmentDirection::TheyPromised;
  DeadlineKind deadline_kind = DeadlineKind::None;
  bool operator==(const ClassifiedCommitment&) const = default;
};

struct MessageClassification {
  std::vector<std::string> topics;
  std::vector<ClassifiedCommitment> commitments;
  std::optional<std::string> reasoning;
  std::optional<std::string> decision_kind;  // "approval", "review", "scheduling", "signoff", "input"
  std::optional<std::string> tone;           // "neutral", "frustrated", "escalating"
  std::int64_t level = 0;                    // 0..5
  std::optional<base::SystemTime> extracted_deadline;
  float confidence = 0.0f;  // 0..1
  bool draft_reply_needed = false;
  bool is_decision_request = false;
  bool is_closure = false;
  bool operator==(const MessageClassification&) const = default;
};

// The first balanced JSON object of `text` (braces inside strings do not count) read as a
// RawClassification. A key given twice, a `level` that is not a whole number, null outside the
// optional texts, a missing `level` or a commitment without `description` fail the whole
// answer; keys not listed are skipped.
base::Result<RawClassification> parse_classifier_output(std::string_view text);

// Never fails.
MessageClassification normalize_classification(RawClassification raw);

// The fixed classification of bulk or machine mail without security language.
MessageClassification bulk_prefilter_classification();
inline constexpr std::string_view kBulkPrefilterReasoning = "Bulk/automated mail (deterministic pre-filter)";

}  // namespace vantlecor::classify
