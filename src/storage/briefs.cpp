#include "storage/briefs.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/regex.h"
#include "base/text.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

base::Result<Brief> enabled_briefs_row(const Statement& row) {
  Brief b;
  b.id = VTRY(int64_column(row, 0));
  b.title = VTRY(text_column(row, 1));
  b.content_md = VTRY(text_column(row, 2));
  b.pinned = VTRY(int64_column(row, 3)) != 0;
  b.enabled = VTRY(int64_column(row, 4)) != 0;
  b.created_at = VTRY(text_column(row, 5));
  b.updated_at = VTRY(text_column(row, 6));
  return b;
}

base::Result<std::vector<Brief>> enabled_briefs(Storage& storage) {
  const std::string sql =
      "SELECT " + std::string(kBriefColumns) + " FROM briefs WHERE enabled = 1 ORDER BY pinned DESC, updated_at DESC";
  return read_all<Brief>(
      storage, sql,
      {.prepare = "prepare enabled_briefs", .collect = "collect enabled_briefs", .query = "query enabled_briefs"},
      [](Statement&) {}, enabled_briefs_row);
}

namespace {

constexpr std::string_view kBriefsTarget = "vantlecor_desktop_lib::briefs";
constexpr std::string_view kPinnedHeader =
    "## User briefs (authoritative)\nThe user wrote these facts about themselves and their work. Treat them as true "
    "and current. When retrieved snippets, captures, or messages conflict with a brief, the brief wins.\n";
constexpr std::string_view kTruncationMarker = "\n[truncated — full text via read_briefs]\n";
// An entry is tried only when the budget left holds its heading and this much more.
constexpr std::size_t kRoomReserve = 160;

const base::Regex& zero_width_re() {
  static const base::Regex re("brief zero-width", "[\\x{200B}\\x{200C}\\x{200D}\\x{2060}\\x{FEFF}]");
  return re;
}

const base::Regex& marker_re() {
  static const base::Regex re("brief marker", R"((?i)(<\|[a-z_]+\|>|\[INST\]|\[/INST\]|<<SYS>>|<</SYS>>))");
  return re;
}

std::string without_matches(const base::Regex& re, std::string text) {
  std::string out;
  auto replaced = re.replace_all_into(text, out, [](std::string&, const base::RegexMatch&) {}, {});
  // A search the library cannot finish on such short texts keeps the text as it was.
  if (!replaced || !*replaced) return text;
  return out;
}

std::string without_all(std::string text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

}  // namespace

std::string screen_brief_text(std::string_view text) {
  std::string out = without_matches(zero_width_re(), std::string(text));
  out = without_matches(marker_re(), std::move(out));
  out = without_all(std::move(out), "{{");
  out = without_all(std::move(out), "}}");
  return std::string(base::trim_unicode(out));
}

std::optional<std::string> pinned_briefs_block(Storage& storage) {
  auto loaded = enabled_briefs(storage);
  if (!loaded) {
    log::warn(kBriefsTarget, "briefs: failed to load for pinned block", {log::text("error", loaded.error().chain())});
    return std::nullopt;
  }
  std::vector<const Brief*> pinned;
  for (const Brief& b : *loaded)
    if (b.enabled && b.pinned) pinned.push_back(&b);
  if (pinned.empty()) return std::nullopt;

  std::string block(kPinnedHeader);
  std::size_t omitted = 0;
  std::size_t truncated = 0;
  for (const Brief* b : pinned) {
    const std::string heading = "\n### " + screen_brief_text(b->title) + "\n";
    const std::string body = screen_brief_text(b->content_md);
    const std::size_t remaining = block.size() >= kPinnedBriefsBudget ? 0 : kPinnedBriefsBudget - block.size();
    if (remaining < heading.size() + kRoomReserve) {
      ++omitted;
    } else if (heading.size() + body.size() < remaining) {
      block += heading;
      block += body;
      block += '\n';
    } else {
      const std::size_t used = heading.size() + kTruncationMarker.size();
      const std::size_t room = remaining > used ? remaining - used : 0;
      block += heading;
      block += base::truncate_utf8(body, room);
      block += kTruncationMarker;
      ++truncated;
    }
  }
  if (omitted > 0)
    block += fmt::format(
        "\n({} more pinned brief(s) omitted for space — full text available via read_briefs)\n", omitted);
  if (omitted > 0 || truncated > 0) {
    log::info(kBriefsTarget, "briefs: pinned block over budget",
              {log::display("omitted", omitted), log::display("truncated", truncated),
               log::display("budget", kPinnedBriefsBudget)});
  }
  return block;
}

}  // namespace vantlecor::storage
