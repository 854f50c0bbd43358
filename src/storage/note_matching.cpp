#include "storage/note_matching.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text.h"
#include "base/time.h"
#include "storage/assistant_notes.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/errors.h"

namespace vantlecor::storage {

std::string note_normal_form(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool after_word = false;  // the last character added was not white space
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {  // an ill-formed byte is kept as it is
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      after_word = true;
      continue;
    }
    if (u_isUWhiteSpace(c)) {
      if (after_word) out += ' ';
      after_word = false;
      continue;
    }
    base::append_utf8(out, static_cast<char32_t>(u_tolower(c)));
    after_word = true;
  }
  std::string_view result = base::trim_unicode(out);
  while (!result.empty() && std::string_view(".,;:!?").find(result.back()) != std::string_view::npos)
    result.remove_suffix(1);
  return std::string(result);
}

base::Result<std::optional<std::int64_t>> find_note_by_normal_form(Storage& storage, std::string_view normal_form) {
  const auto notes = VTRY(list_assistant_notes(storage, std::string("All")));
  for (const AssistantNote& note : notes) {
    if (note_normal_form(note.content) == normal_form) return std::optional<std::int64_t>{note.id};
  }
  return std::optional<std::int64_t>{};
}

base::Status assistant_note_set_status(Storage& storage, std::int64_t id, std::string_view status,
                                       const base::Clock& clock) {
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  const std::string now = base::format_rfc3339(clock.now(), base::Fraction::Auto, base::Zone::Colon);
  const bool reinforce = base::ascii_iequals(status, "active");
  auto stmt = Statement::prepare(
      *conn, reinforce
                 ? "UPDATE assistant_notes SET status = ?1, updated_at = ?2, last_reinforced_at = ?2 WHERE id = ?3"
                 : "UPDATE assistant_notes SET status = ?1, updated_at = ?2 WHERE id = ?3");
  if (!stmt) return base::fail(base::Error::wrap("set assistant_note status", std::move(stmt).error()));
  stmt->bind(1, status).bind(2, std::string_view(now)).bind(3, id);
  if (auto done = stmt->step(); !done)
    return base::fail(base::Error::wrap("set assistant_note status", std::move(done).error()));
  return {};
}

}  // namespace vantlecor::storage
