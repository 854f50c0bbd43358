#include "retrieval/provenance.h"

#include <map>

#include "base/json.h"
#include "base/text.h"

namespace vantlecor::retrieval {

namespace {

// The recipients as written, trimmed, blanks dropped, joined by ", "; empty when the text is
// not a JSON array of texts or holds no name.
std::string recipient_list(const std::optional<std::string>& recipients_json) {
  if (!recipients_json) return {};
  const auto parsed = base::parse_json(*recipients_json);
  if (!parsed || !parsed->is_array()) return {};
  std::string out;
  for (const auto& element : *parsed) {
    if (!element.is_string()) return {};
    const std::string_view name = base::trim_unicode(element.get_ref<const std::string&>());
    if (name.empty()) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

std::optional<std::string> provenance_note(const storage::MessageDirection& row) {
  if (row.direction == "inbound") {
    const std::string_view sender = base::trim_unicode(row.sender_raw);
    if (sender.empty()) return "(Provenance: a message the USER RECEIVED — inbound, written by someone else.)";
    return "(Provenance: a message the USER RECEIVED from " + std::string(sender) +
           " — inbound, written by someone else.)";
  }
  if (row.direction == "outbound") {
    const std::string recipients = recipient_list(row.recipients_json);
    if (recipients.empty()) return "(Provenance: a message the USER SENT — outbound, written by the user.)";
    return "(Provenance: a message the USER SENT to " + recipients + " — outbound, written by the user.)";
  }
  return std::nullopt;
}

void enrich_message_direction(std::vector<RetrievalCandidate>& pool, const StorageSources& sources) {
  std::vector<std::string> ids;
  for (const auto& c : pool) {
    if (c.source_type.starts_with(kChannelTypePrefix)) ids.push_back(c.id);
  }
  if (ids.empty()) return;
  using Rows = std::map<std::string, storage::MessageDirection>;
  const auto rows = run_storage_step<Rows>(
      *sources.steps,
      [storage = sources.storage, ids = std::move(ids)] { return storage::message_directions(*storage, ids); },
      {.join = "enrich_message_direction: join error", .storage = "enrich_message_direction: storage error"});
  if (!rows) return;
  for (auto& c : pool) {
    const auto row = rows->find(c.id);
    if (row == rows->end()) continue;
    if (auto note = provenance_note(row->second)) c.text = *note + "\n" + c.text;
  }
}

}  // namespace vantlecor::retrieval
