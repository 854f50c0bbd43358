// The records every retriever shares: a candidate with the lists that found it, the time
// window of a request, and the flatter source an answer quotes and the user is shown. Plain
// owned values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantlecor::retrieval {

struct CandidateHit {
  std::string retriever;   // the label of the list that found the item
  std::uint32_t rank = 0;  // 1-based
  float score = 0.0f;
};

struct RetrievalCandidate {
  std::string id;  // equal ids (byte-wise) are one item
  std::string source_type;
  std::string title;
  std::string timestamp;  // RFC 3339; may be empty
  std::string text;
  std::vector<CandidateHit> hits;
  std::optional<std::string> source_id;
  std::optional<std::string> origin;
  std::optional<std::string> interruption_level;
  float score = 0.0f;
  std::optional<std::string> email;  // the address of the person the item concerns, if any
};

// Both bounds inclusive unless a retriever says otherwise.
struct TimeWindow {
  std::optional<std::string> min_timestamp;
  std::optional<std::string> max_timestamp;
};

// One source handed to an answer and shown to the user; the field names are its JSON keys.
struct ContextSource {
  std::string content_item_id;
  std::string source_type;
  std::string source_id;  // the candidate's source id; empty when it has none
  std::string title;
  std::string app_name;  // the candidate's origin; empty when it has none
  std::string timestamp;
  std::string chunk_text;
  float similarity = 0.0f;
  bool operator==(const ContextSource&) const = default;
};

// The eight fields under their own names, in field order; the similarity written as the 32-bit
// float reads (0.3, not its widening).
void to_json(nlohmann::ordered_json& out, const ContextSource& source);

// One piece of evidence put before an answering model.
struct EvidenceItem {
  std::string id;
  std::string source;
  std::string reference;
  std::string title;
  std::string extra;
  std::string time;  // RFC 3339
  std::string text;
  float score = 0.0f;
  bool operator==(const EvidenceItem&) const = default;
};

// The score of the item at 1-based `rank` of a ranked retriever list: 1 / (rank + 60), in
// 32-bit floats.
float rank_fusion_score(std::uint32_t rank);

// The candidate as shown to the user: its score as the similarity; its hits and interruption
// level are dropped.
ContextSource context_source_from_candidate(const RetrievalCandidate& candidate);

}  // namespace vantlecor::retrieval
