// The user's briefs: notes written for the assistant, which it treats as authoritative.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;
class Statement;

struct Brief {
  std::int64_t id = 0;
  std::string title;
  std::string content_md;
  bool pinned = false;
  bool enabled = true;
  std::string created_at;
  std::string updated_at;
};

// The columns `enabled_briefs_row` reads, in table order; single-brief reads select these too.
inline constexpr std::string_view kBriefColumns = "id, title, content_md, pinned, enabled, created_at, updated_at";

// One row of a statement selecting kBriefColumns; a NULL or mistyped column is an error.
base::Result<Brief> enabled_briefs_row(const Statement& row);

// The enabled briefs: pinned first, then the rest, each newest update first.
base::Result<std::vector<Brief>> enabled_briefs(Storage& storage);

// A brief's title or body as prompts may quote it: zero-width characters, chat-template markers
// ("<|…|>", the INST and SYS markers, any case), "{{" and "}}" removed, then trimmed. Pure.
std::string screen_brief_text(std::string_view text);

// The byte budget of the pinned-briefs block, header included (the omission line may pass it).
inline constexpr std::size_t kPinnedBriefsBudget = 3200;

// The pinned, enabled briefs as one Markdown block for a prompt, newest first, under the budget:
// a brief that does not fit whole is cut with a note pointing at read_briefs, one without room
// for its heading is omitted and counted. None when no brief qualifies or the briefs cannot be
// read (logged). Reads the database on the calling thread.
std::optional<std::string> pinned_briefs_block(Storage& storage);

}  // namespace vantlecor::storage
