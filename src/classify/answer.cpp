#include "classify/answer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "base/json.h"
#include "base/json_scan.h"
#include "base/text.h"
#include "base/time.h"

namespace vantlecor::classify {
namespace {

using Json = base::Json;

// Strict readers of one member: each fails with the reader's reason.
base::Status wrong_type(std::string_view key, std::string_view wanted) {
  return base::fail("invalid type for `" + std::string(key) + "`: expected " + std::string(wanted));
}

base::Status read_optional_text(const Json& v, std::string_view key, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return wrong_type(key, "a string or null");
  out = v.get<std::string>();
  return {};
}

base::Status read_bool(const Json& v, std::string_view key, bool& out) {
  if (!v.is_boolean()) return wrong_type(key, "a boolean");
  out = v.get<bool>();
  return {};
}

base::Status read_level(const Json& v, std::int64_t& out) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<std::int64_t>();
    return {};
  }
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return base::fail(std::string("invalid value for `level`: out of range for a signed 64-bit integer"));
    }
    out = static_cast<std::int64_t>(u);
    return {};
  }
  return wrong_type("level", "a signed 64-bit integer");
}

base::Status read_topics(const Json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return wrong_type("topics", "a list of strings");
  for (const Json& item : v) {
    if (!item.is_string()) return wrong_type("topics", "a list of strings");
    out.push_back(item.get<std::string>());
  }
  return {};
}

base::Status read_commitment(const Json& v, RawCommitment& out) {
  if (!v.is_object()) return wrong_type("commitments", "a list of objects");
  bool has_description = false;
  for (const auto& [key, value] : v.items()) {
    if (key == "description") {
      if (!value.is_string()) return wrong_type("description", "a string");
      out.description = value.get<std::string>();
      has_description = true;
    } else if (key == "deadline") {
      VTRY(read_optional_text(value, key, out.deadline));
    } else if (key == "deadlineKind") {
      VTRY(read_optional_text(value, key, out.deadline_kind));
    } else if (key == "direction") {
      VTRY(read_optional_text(value, key, out.direction));
    } else if (key == "deadlineDate") {
      VTRY(read_optional_text(value, key, out.deadline_date));
    }
  }
  if (!has_description) return base::fail(std::string("missing field `description`"));
  return {};
}

base::Status read_member(const std::string& key, const Json& value, RawClassification& out, bool& has_level) {
  if (key == "level") {
    has_level = true;
    return read_level(value, out.level);
  }
  if (key == "extractedDeadlineUtc") return read_optional_text(value, key, out.extracted_deadline_utc);
  if (key == "messageType") return read_optional_text(value, key, out.message_type);
  if (key == "topics") return read_topics(value, out.topics);
  if (key == "tone") return read_optional_text(value, key, out.tone);
  if (key == "isDecisionRequest") return read_bool(value, key, out.is_decision_request);
  if (key == "draftReplyNeeded") return read_bool(value, key, out.draft_reply_needed);
  if (key == "reasoning") return read_optional_text(value, key, out.reasoning);
  if (key == "confidence") {
    if (!value.is_number()) return wrong_type(key, "a number");
    out.confidence = static_cast<float>(value.get<double>());
    return {};
  }
  if (key == "decisionKind") return read_optional_text(value, key, out.decision_kind);
  if (key == "commitments") {
    if (!value.is_array()) return wrong_type(key, "a list of objects");
    for (const Json& item : value) VTRY(read_commitment(item, out.commitments.emplace_back()));
    return {};
  }
  if (key == "isClosure") return read_bool(value, key, out.is_closure);
  return {};  // keys the answer does not define are skipped
}

base::Result<RawClassification> read_raw_classification(std::string_view slice) {
  // The strict reader refuses a key given twice anywhere in the object.
  const Json root = VTRY(base::parse_json_strict(slice));
  if (!root.is_object()) return base::fail(std::string("expected an object"));
  RawClassification out;
  bool has_level = false;
  for (const auto& [key, value] : root.items()) VTRY(read_member(key, value, out, has_level));
  if (!has_level) return base::fail(std::string("missing field `level`"));
  return out;
}

// Trimmed and folded in ASCII only.
std::string word_of(std::string_view text) { return base::ascii_lower(base::trim_unicode(text)); }

template <std::size_t N>
std::optional<std::string> map_word(const std::optional<std::string>& text,
                                    const std::array<std::pair<std::string_view, std::string_view>, N>& table) {
  if (!text) return std::nullopt;
  const std::string word = word_of(*text);
  for (const auto& [said, meant] : table) {
    if (word == said) return std::string(meant);
  }
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kDecisionKinds{{
    {"approval", "approval"},
    {"approve", "approval"},
    {"approve_request", "approval"},
    {"review", "review"},
    {"feedback", "review"},
    {"scheduling", "scheduling"},
    {"schedule", "scheduling"},
    {"meeting", "scheduling"},
    {"signoff", "signoff"},
    {"sign_off", "signoff"},
    {"sign-off", "signoff"},
    {"input", "input"},
    {"opinion", "input"},
    {"decision", "input"},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTones{{
    {"neutral", "neutral"},
    {"calm", "neutral"},
    {"positive", "neutral"},
    {"frustrated", "frustrated"},
    {"annoyed", "frustrated"},
    {"impatient", "frustrated"},
    {"escalating", "escalating"},
    {"escalation", "escalating"},
    {"angry", "escalating"},
}};

DeadlineKind deadline_kind_of(const std::optional<std::string>& text) {
  if (!text) return DeadlineKind::None;
  std::string word = word_of(*text);
  std::ranges::replace(word, '-', '_');
  std::ranges::replace(word, ' ', '_');
  if (word == "today") return DeadlineKind::Today;
  if (word == "tomorrow") return DeadlineKind::Tomorrow;
  if (word == "end_of_week" || word == "eow") return DeadlineKind::EndOfWeek;
  if (word == "next_week") return DeadlineKind::NextWeek;
  return DeadlineKind::None;
}

CommitmentDirection direction_of(const std::optional<std::string>& text) {
  if (!text) return CommitmentDirection::TheyPromised;
  const std::string word = word_of(*text);
  if (word == "i_promised" || word == "ipromised") return CommitmentDirection::IPromised;
  if (word == "they_requested" || word == "theyrequested") return CommitmentDirection::TheyRequested;
  return CommitmentDirection::TheyPromised;
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = base::trim_unicode(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

base::Result<RawClassification> parse_classifier_output(std::string_view text) {
  const std::optional<std::string_view> slice = base::first_json_object(text);
  if (!slice) return base::fail(std::string(kNoJsonObject));
  auto raw = read_raw_classification(*slice);
  if (!raw) return base::fail(base::Error::wrap(std::string(kDeserializeFailed), std::move(raw).error()));
  return std::move(*raw);
}

MessageClassification normalize_classification(RawClassification raw) {
  MessageClassification out;
  out.level = std::clamp<std::int64_t>(raw.level, 0, 5);
  // NaN reads as no confidence at all.
  out.confidence = raw.confidence >= 0.0f ? std::min(raw.confidence, 1.0f) : 0.0f;
  out.draft_reply_needed = raw.draft_reply_needed && raw.level >= 2;
  out.is_decision_request = raw.is_decision_request && raw.level >= 2;
  if (out.is_decision_request) out.decision_kind = map_word(raw.decision_kind, kDecisionKinds);
  out.tone = map_word(raw.tone, kTones);
  out.is_closure = raw.is_closure;
  if (raw.extracted_deadline_utc) {
    if (auto at = base::parse_rfc3339(base::trim_unicode(*raw.extracted_deadline_utc))) out.extracted_deadline = *at;
  }
  for (const std::string& topic : raw.topics) {
    std::string_view t = base::trim_unicode(topic);
    if (!t.empty()) out.topics.emplace_back(t);
  }
  out.reasoning = trimmed_or_none(raw.reasoning);
  for (const RawCommitment& c : raw.commitments) {
    const std::string_view description = base::trim_unicode(c.description);
    if (description.empty()) continue;
    ClassifiedCommitment& k = out.commitments.emplace_back();
    k.description = std::string(description);
    k.deadline = trimmed_or_none(c.deadline);
    k.deadline_kind = deadline_kind_of(c.deadline_kind);
    if (c.deadline_date) {
      if (auto day = base::parse_date(base::trim_unicode(*c.deadline_date))) k.deadline_date = *day;
    }
    k.direction = direction_of(c.direction);
  }
  return out;
}

MessageClassification bulk_prefilter_classification() {
  MessageClassification out;
  out.level = 1;
  out.reasoning = std::string(kBulkPrefilterReasoning);
  out.confidence = 0.6f;
  return out;
}

}  // namespace vantlecor::classify
