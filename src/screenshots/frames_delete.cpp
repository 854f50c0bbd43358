#include "screenshots/frames_delete.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "base/log.h"
#include "base/poison_lock.h"
#include "base/time.h"
#include "storage/connection.h"
#include "storage/transaction.h"

namespace vantlecor::screenshots {

namespace {

constexpr std::string_view kCountFramesInRangeSql =
    "SELECT COUNT(*) FROM screen_frames WHERE captured_at >= ?1 AND captured_at <= ?2";
constexpr std::string_view kFramePathPrefix = "frames/";
constexpr std::string_view kFramePathSuffix = ".jpe";
constexpr std::size_t kFrameIdLength = 36;

// A version-7 style id as the store writes it: lowercase hex digits, hyphens at 8, 13, 18, 23.
bool is_frame_id(std::string_view id) {
  if (id.size() != kFrameIdLength) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A file name the store writes in the frames folder: a frame file, or the temporary file of
// an atomic write of one (a dot, the frame file's name, ".tmp-" and twelve hex digits).
bool is_own_frame_file_name(std::string_view name) {
  if (is_frame_rel_path(std::string(kFramePathPrefix) + std::string(name))) return true;
  constexpr std::string_view kTempMark = ".tmp-";
  constexpr std::size_t kTempHexDigits = 12;
  const std::size_t frame_name = kFrameIdLength + kFramePathSuffix.size();
  if (name.size() != 1 + frame_name + kTempMark.size() + kTempHexDigits || !name.starts_with('.')) return false;
  if (!is_frame_rel_path(std::string(kFramePathPrefix) + std::string(name.substr(1, frame_name)))) return false;
  if (name.substr(1 + frame_name, kTempMark.size()) != kTempMark) return false;
  return std::ranges::all_of(name.substr(1 + frame_name + kTempMark.size()),
                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// How old a file without a row must be before it is taken for a leftover.
constexpr std::chrono::minutes kUnlistedFileMinAge{1};

std::string_view bound_or(const std::optional<std::string>& bound, std::string_view open_end) {
  return bound ? std::string_view(*bound) : open_end;
}

// Files first (outside the lock), then the rows in one transaction.
template <class Refs>
base::Result<std::uint64_t> delete_frames(const std::filesystem::path& vault_dir, FramesDb& db, const Refs& refs) {
  if (refs.empty()) return 0;
  std::vector<std::string> ids;
  ids.reserve(refs.size());
  for (const auto& ref : refs) {
    remove_frame_file(vault_dir, ref.rel_path);
    ids.push_back(ref.id);
  }
  return delete_rows(db, ids);
}

}  // namespace

std::string frame_rel_path(std::string_view id) {
  std::string path(kFramePathPrefix);
  path.append(id).append(kFramePathSuffix);
  return path;
}

bool is_frame_rel_path(std::string_view rel_path) {
  if (!rel_path.starts_with(kFramePathPrefix) || !rel_path.ends_with(kFramePathSuffix)) return false;
  if (rel_path.size() != kFramePathPrefix.size() + kFrameIdLength + kFramePathSuffix.size()) return false;
  return is_frame_id(rel_path.substr(kFramePathPrefix.size(), kFrameIdLength));
}

base::Result<std::filesystem::path> frame_file_path(const std::filesystem::path& vault_dir, std::string_view rel_path) {
  if (!is_frame_rel_path(rel_path)) return base::fail(fmt::format("not a frame file path: {}", rel_path));
  return vault_dir / std::filesystem::path(std::string(rel_path));
}

base::Result<std::string> utc_text_bound(std::string_view text) {
  auto at = base::parse_rfc3339(text);
  if (!at) return base::fail(base::Error::wrap(fmt::format("invalid RFC3339 instant: {}", text), at.error()));
  return base::format_rfc3339(*at, base::Fraction::Auto, base::Zone::Colon);
}

base::Result<std::uint64_t> count_frames_in_range(FramesDb& db, const std::optional<std::string>& since,
                                                  const std::optional<std::string>& until) {
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  auto stmt = storage::Statement::prepare(*guard, kCountFramesInRangeSql);
  if (!stmt) return base::fail(base::Error::wrap("count frames_in_range", stmt.error()));
  stmt->bind(1, bound_or(since, kFramesRangeStart)).bind(2, bound_or(until, kFramesRangeEnd));
  auto row = stmt->step();
  if (!row) return base::fail(base::Error::wrap("count frames_in_range", row.error()));
  return *row ? static_cast<std::uint64_t>(stmt->column_int64(0)) : 0;
}

base::Result<std::uint64_t> delete_rows(FramesDb& db, std::span<const std::string> ids) {
  if (ids.empty()) return 0;
  auto guard = db.connection.lock();
  if (guard.poisoned()) return base::fail(frames_db_lock_poisoned());
  const storage::Connection& conn = *guard;
  auto tx = storage::Transaction::begin(conn);
  if (!tx) return base::fail(base::Error::wrap("begin delete_rows", tx.error()));
  auto stmt = storage::Statement::prepare(conn, "DELETE FROM screen_frames WHERE id = ?1");
  if (!stmt) return base::fail(base::Error::wrap("prepare delete row", stmt.error()));
  std::uint64_t deleted = 0;
  for (const std::string& id : ids) {
    VTRY(stmt->reset());
    if (auto done = stmt->bind(1, id).step(); !done)
      return base::fail(base::Error::wrap("delete frame row", done.error()));
    deleted += static_cast<std::uint64_t>(conn.changes());
  }
  if (auto committed = tx->commit(); !committed)
    return base::fail(base::Error::wrap("commit delete_rows", committed.error()));
  return deleted;
}

void remove_frame_file(const std::filesystem::path& vault_dir, std::string_view rel_path) {
  auto path = frame_file_path(vault_dir, rel_path);
  if (!path) {
    log::warn(kFrameStoreTarget, "frame path outside the frames folder — not followed",
              {log::text("rel_path", std::string(rel_path))});
    return;
  }
  std::error_code ec;
  std::filesystem::remove(*path, ec);  // a missing file is not an error
  if (ec) {
    log::warn(kFrameStoreTarget, "failed to remove frame file",
              {log::text("path", path->string()), log::text("error", ec.message())});
  }
}

base::Result<std::uint64_t> delete_frames_in_range(const std::filesystem::path& vault_dir, FramesDb& db,
                                                   const std::optional<std::string>& since,
                                                   const std::optional<std::string>& until) {
  const std::string start = since ? VTRY(utc_text_bound(*since)) : std::string(kFramesRangeStart);
  const std::string end = until ? VTRY(utc_text_bound(*until)) : std::string(kFramesRangeEnd);
  const std::vector<FrameRef> frames = VTRY(frames_in_range(db, start, end));
  return delete_frames(vault_dir, db, frames);
}

base::Result<std::uint64_t> remove_unlisted_frame_files(const std::filesystem::path& vault_dir, FramesDb& db,
                                                        base::SystemTime now) {
  std::set<std::string> listed;
  for (FrameRef& ref : VTRY(frames_in_range(db, kFramesRangeStart, kFramesRangeEnd))) listed.insert(ref.rel_path);
  const std::filesystem::path dir = vault_dir / "frames";
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return 0;
    return base::fail(fmt::format("list {}: {}", dir.string(), ec.message()));
  }
  std::uint64_t removed = 0;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(ec) || !is_own_frame_file_name(name)) continue;
    if (listed.contains(std::string(kFramePathPrefix) + name)) continue;
    const auto changed = std::filesystem::last_write_time(entry.path(), ec);
    if (ec) continue;
    const auto age = now - std::chrono::file_clock::to_sys(changed);
    if (age < kUnlistedFileMinAge) continue;
    if (!std::filesystem::remove(entry.path(), ec) || ec) {
      log::warn(kFrameStoreTarget, "failed to remove frame file without a row",
                {log::text("path", entry.path().string()), log::text("error", ec.message())});
      continue;
    }
    ++removed;
  }
  return removed;
}

base::Result<std::uint64_t> enforce_frame_storage_cap(const std::filesystem::path& vault_dir, FramesDb& db,
                                                      std::uint32_t max_storage_mb) {
  std::int64_t total = VTRY(sum_frame_bytes(db));
  const std::int64_t cap = static_cast<std::int64_t>(max_storage_mb) * kMiB;
  if (cap >= total) return 0;
  const std::vector<SizedFrameRef> oldest = VTRY(frames_oldest_first(db));
  std::vector<SizedFrameRef> evicted;
  for (const SizedFrameRef& frame : oldest) {
    if (total <= cap) break;
    evicted.push_back(frame);
    total -= frame.bytes;
  }
  return delete_frames(vault_dir, db, evicted);
}

base::Result<std::uint64_t> frame_retention_sweep(const std::filesystem::path& vault_dir, FramesDb& db,
                                                  std::uint32_t retention_days, std::uint32_t max_storage_mb,
                                                  base::SystemTime now) {
  // The cutoff in seconds first: a retention of billions of days does not fit a time point.
  using std::chrono::seconds;
  const std::int64_t age_s = static_cast<std::int64_t>(retention_days) * 86400;
  const std::int64_t now_s = std::chrono::floor<seconds>(now).time_since_epoch().count();
  const std::int64_t earliest_s = std::chrono::ceil<seconds>(base::SystemTime::min()).time_since_epoch().count();
  if (now_s - age_s < earliest_s) return base::fail("retention cutoff out of range");
  const std::string cutoff = base::format_rfc3339(now - seconds(age_s), base::Fraction::Auto, base::Zone::Colon);
  const std::vector<FrameRef> old = VTRY(frames_older_than(db, cutoff));
  const std::uint64_t by_age = VTRY(delete_frames(vault_dir, db, old));
  const std::uint64_t by_size = VTRY(enforce_frame_storage_cap(vault_dir, db, max_storage_mb));
  return by_age + by_size;
}

}  // namespace vantlecor::screenshots
