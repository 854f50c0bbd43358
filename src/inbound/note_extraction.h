// The durable-fact note extractor's request and reply: the prompt built from buffered content
// and the notes already known, the cloud call that streams the model's answer, the strict
// reading of that answer into candidate notes, and the category words it may use.
#pragma once

#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "inference/cloud.h"
#include "note_extractor/buffer.h"
#include "storage/assistant_notes.h"

namespace vantlecor::inbound {

inline constexpr std::size_t kPromptKnownNotes = 40;

// One fact the model proposes.
struct ExtractedCandidate {
  std::string content;
  std::string category;
  float confidence = 0.0f;
  bool operator==(const ExtractedCandidate&) const = default;
};

// The user prompt: the fixed instructions, the first 40 known notes (when there are any), then
// each item numbered from 1 with its source and its trimmed text, closed by "---".
std::string note_extraction_rules(std::span<const note_extractor::BufferedNote> items,
                                  std::span<const storage::AssistantNote> known);

// Streams the cloud model's answer to `prompt` and returns it whole (possibly empty). Errors:
// "note extractor: stream_cloud_chat failed to start" or "note extractor: stream error", each
// with its cause; a partial answer is dropped. `stop` abandons the stream.
base::Result<std::string> note_extractor_cloud_call(
    std::string_view base_url, std::string_view session_token, std::string_view prompt,
    const inference::CloudCallOptions& options = {.timeout = inference::kCloudChatTimeout}, std::stop_token stop = {});

// The text from the first "{" to the last "}" read strictly as {"notes": [candidates]}; each
// record may also be an array of its fields in order. Anything unreadable gives none.
std::optional<std::vector<ExtractedCandidate>> read_extraction_response(std::string_view reply);

// The canonical category of a word the model used (trimmed, ASCII letters folded), or none.
std::optional<std::string_view> note_category_parse(std::string_view word);

// `text` whole up to 4000 bytes; else cut at a character boundary and followed by "…".
std::string truncate_chars_4000(std::string_view text);

}  // namespace vantlecor::inbound
