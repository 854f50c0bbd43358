// The records every retriever shares: a candidate with the lists that found it, the time
// window of a request, and the flatter evidence source shown to the user. Plain owned values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

struct EvidenceSource {
  std::string content_item_id;
  std::string source_type;
  std::string source_id;  // empty when the candidate has none
  std::string title;
  std::string origin;  // empty when the candidate has none
  std::string timestamp;
  std::string chunk_text;
  float score = 0.0f;
  bool operator==(const EvidenceSource&) const = default;
};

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

// The candidate as shown to the user; its hits and interruption level are dropped.
EvidenceSource evidence_source_from_candidate(const RetrievalCandidate& candidate);

}  // namespace vantlecor::retrieval
