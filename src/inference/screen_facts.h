// Relationship facts the cloud finds in a piece of text (a screen capture's new text, a meeting
// transcript): one redacted, bounded request to the screen-extract endpoint, the answer read
// strictly; and the small text pieces the cloud extraction calls share. Logs warnings to
// "vantlecor_desktop_lib::inference::cloud".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "inference/cloud.h"
#include "intelligence/triples.h"

namespace vantlecor::inference {

inline constexpr std::string_view kRelationshipFactDetector = "relationship_fact";
inline constexpr std::chrono::milliseconds kScreenExtractTimeout{20'000};
inline constexpr std::size_t kScreenSnippetUtf16Units = 4000;

// One Markdown code fence around model output removed: the text trimmed, a leading "```json"
// (exact case) or else "```" dropped, the start trimmed again, every trailing "```" dropped,
// both ends trimmed. A view into `text`.
std::string_view strip_json_code_fence(std::string_view text);

// `text` whole when it has at most 4000 bytes; else its longest prefix of at most 4000 UTF-16
// code units that ends on a character boundary.
std::string_view truncate_utf16_4000(std::string_view text);

// {"snippet", "detectorId", "focusContext": {"appName"} or null}, compact, keys in that order.
std::string screen_extract_request_body(std::string_view snippet, std::string_view detector_id,
                                        const std::optional<std::string>& app_name);

// One fact row as the cloud writes it: "subjectDisplayName", "predicate", "objectValue"
// (strings) and "confidence" (any number) required; "validFrom" and "deadline" a string or
// null, absent as null; other keys ignored.
base::Result<intelligence::RelationshipTripleWire> read_relationship_fact_row(const base::Json& row);

// A JSON array of fact rows, read strictly: a repeated key, a wrong type, a missing required
// key, anything but an array or text after it refuses the whole answer.
base::Result<std::vector<intelligence::RelationshipTripleWire>> parse_relationship_fact_rows(std::string_view json);

// Asks the cloud for the facts in `text` from application `app_name`. Cloud AI off: nothing,
// nothing sent. The text is redacted and cut to 4000 UTF-16 units before it leaves; the token
// goes only to the allowed address. Every failure is one warning and an empty list. Blocking.
std::vector<intelligence::RelationshipTripleWire> extract_relationship_facts(
    std::string_view base_url, std::string_view session_token, std::string_view text, std::string_view app_name,
    const CloudCallOptions& options = CloudCallOptions{.timeout = kScreenExtractTimeout});

}  // namespace vantlecor::inference
