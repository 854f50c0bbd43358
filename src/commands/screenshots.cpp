// The screenshot commands: frames by moment (probes) or by window, the day's timeline in
// buckets, one frame full size, the storage figures, and deleting every frame. The lookup
// commands answer empty or null while screen memory is off; the two storage commands work
// whenever a vault with a frames database is mounted. Commands run on the blocking pool, so
// their database, file and disk work runs in place.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "commands/call.h"
#include "commands/families.h"
#include "commands/guarded.h"
#include "commands/json_numbers.h"
#include "crypto/cipher.h"
#include "platform/credential_store.h"
#include "screenshots/frames_delete.h"
#include "screenshots/frames_lookup.h"
#include "screenshots/frames_rows.h"
#include "screenshots/frames_window.h"
#include "vault/frames.h"
#include "vault/paths.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::commands {

namespace {

using screenshots::ScreenFrameListRow;

constexpr const char* kScreenshotsTarget = "vantlecor_desktop_lib::commands::screenshots";
constexpr std::uint32_t kDefaultToleranceSecs = 180;
constexpr std::size_t kMaxFrameProbes = 16;
constexpr std::uint32_t kMinRewindBuckets = 8;
constexpr std::uint32_t kMaxRewindBuckets = 400;
constexpr std::string_view kJpegDataUrlPrefix = "data:image/jpeg;base64,";

// What the lookup commands need of the mounted vault; none while screen memory is off.
struct FrameContext {
  std::shared_ptr<screenshots::FramesDb> db;
  std::string user;
};

std::optional<FrameContext> frame_command_context(const vault::VaultRegistry& registry) {
  auto settings = vault::vault_config(registry);
  if (!settings) return std::nullopt;
  if (!settings->read([](const config::Config& c) { return c.screenshot_capture.enabled; })) return std::nullopt;
  auto db = vault::vault_frames_db(registry);
  if (!db) return std::nullopt;
  auto user = vault::vault_active_user(registry);
  if (!user) return std::nullopt;
  return FrameContext{std::move(db), std::move(*user)};
}

using FrameKey = base::Result<std::optional<screenshots::Key32>>;

// The user's frame-file key: none while no database key is stored.
FrameKey frame_key_for(Call& call, const std::string& user) {
  auto store = VTRY(call.state<platform::CredentialStore>("credentialStore"));
  return vault::frame_file_key(*store, user);
}

std::string jpeg_data_url(std::span<const std::uint8_t> bytes) {
  std::string url(kJpegDataUrlPrefix);
  url += base::base64_encode(bytes);
  return url;
}

// A sealed thumbnail opened with the user's frame-file key. Without a key nothing can be
// opened: stored bytes are never handed out as an image.
base::Result<crypto::Bytes> decrypt_frame_thumb(const FrameKey& key, const std::string& sealed) {
  if (!key) return base::fail(key.error());
  if (!*key) return base::fail("decrypt thumbnail: no frame key for this vault");
  const auto* data = reinterpret_cast<const std::uint8_t*>(sealed.data());
  auto plain = crypto::aead_decrypt({data, sealed.size()}, **key);
  if (!plain) return base::fail(base::Error::wrap("decrypt thumbnail", plain.error()));
  return std::move(*plain);
}

// The thumbnail as a data URL; null when there is none or it does not open.
Json thumb_data_url(const FrameKey& key, const std::string& id, const std::optional<std::string>& thumb,
                    bool log_failure) {
  if (!thumb) return nullptr;
  auto plain = decrypt_frame_thumb(key, *thumb);
  if (plain) return jpeg_data_url(*plain);
  if (log_failure) {
    log::debug(kScreenshotsTarget, "thumbnail decrypt failed",
               {log::text("id", id), log::text("error", plain.error().message)});
  }
  return nullptr;
}

Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json frame_list_item(const FrameKey& key, const ScreenFrameListRow& row) {
  return Json{{"id", row.id},
              {"capturedAt", row.captured_at},
              {"appName", optional_json(row.app_name)},
              {"windowTitle", optional_json(row.window_title)},
              {"monitor", optional_json(row.monitor)},
              {"width", row.width},
              {"height", row.height},
              {"thumbDataUrl", thumb_data_url(key, row.id, row.thumb, true)}};
}

Json frame_list(Call& call, const FrameContext& ctx, const std::vector<ScreenFrameListRow>& rows) {
  const FrameKey key = rows.empty() ? FrameKey(std::nullopt) : frame_key_for(call, ctx.user);
  Json out = Json::array();
  for (const ScreenFrameListRow& row : rows) out.push_back(frame_list_item(key, row));
  return out;
}

// --- screen_frames_nearest ---

struct FrameProbe {
  std::string at;
  std::optional<std::string> app;
};

base::Result<FrameProbe> read_probe(const Json& value) {
  auto app_of = [](const Json& app) -> base::Result<std::optional<std::string>> {
    if (app.is_null()) return std::optional<std::string>{};
    if (!app.is_string()) return base::fail(fmt::format("invalid type: {}, expected a string", app.type_name()));
    return std::optional<std::string>(app.get<std::string>());
  };
  if (value.is_array()) {
    if (value.size() != 2)
      return base::fail(fmt::format("invalid length {}, expected struct FrameProbe with 2 elements", value.size()));
    if (!value[0].is_string())
      return base::fail(fmt::format("invalid type: {}, expected a string", value[0].type_name()));
    return FrameProbe{value[0].get<std::string>(), VTRY(app_of(value[1]))};
  }
  if (!value.is_object())
    return base::fail(fmt::format("invalid type: {}, expected struct FrameProbe", value.type_name()));
  auto at = value.find("at");
  if (at == value.end()) return base::fail("missing field `at`");
  if (!at->is_string()) return base::fail(fmt::format("invalid type: {}, expected a string", at->type_name()));
  FrameProbe probe{at->get<std::string>(), std::nullopt};
  if (auto app = value.find("app"); app != value.end()) probe.app = VTRY(app_of(*app));
  return probe;
}

base::Result<std::vector<FrameProbe>> read_probes(const Json& value) {
  if (!value.is_array()) return base::fail(fmt::format("invalid type: {}, expected a sequence", value.type_name()));
  std::vector<FrameProbe> probes;
  for (const Json& element : value) probes.push_back(VTRY(read_probe(element)));
  return probes;
}

std::int64_t whole_millis_between(base::SystemTime a, base::SystemTime b) {
  const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(a > b ? a - b : b - a);
  return d.count();
}

// One probe: its exact text-capture pair, else (unless exact only) the nearest frame within
// the tolerance, the one at or after the instant winning a tie.
base::Result<std::optional<ScreenFrameListRow>> resolve_probe(screenshots::FramesDb& db, const FrameProbe& probe,
                                                              std::int64_t tolerance_ms, bool exact_only,
                                                              const std::string& key) {
  const base::SystemTime at = VTRY(screenshots::parse_rfc3339_instant(key));
  std::optional<std::string> app;
  if (probe.app) {
    std::string lowered = base::to_lower(*probe.app);
    if (!lowered.empty()) app = std::move(lowered);
  }
  auto exact = VTRY(screenshots::exact_pair_frame(db, key));
  if (exact || exact_only) return exact;
  std::optional<ScreenFrameListRow> best;
  std::int64_t best_delta = 0;
  for (ScreenFrameListRow& candidate : VTRY(screenshots::nearest_frame_candidates(db, key, app))) {
    auto captured = base::parse_rfc3339(candidate.captured_at);
    if (!captured) continue;
    const std::int64_t delta = whole_millis_between(*captured, at);
    if (delta > tolerance_ms) continue;
    if (!best || delta < best_delta) {
      best_delta = delta;
      best = std::move(candidate);
    }
  }
  return best;
}

std::vector<ScreenFrameListRow> resolve_frame_probes(std::span<const FrameProbe> probes, screenshots::FramesDb& db,
                                                     std::uint32_t tolerance_secs, bool exact_only) {
  const std::int64_t tolerance_ms = static_cast<std::int64_t>(tolerance_secs) * 1000;
  std::vector<ScreenFrameListRow> found;
  std::set<std::string> ids;
  for (const FrameProbe& probe : probes.first(std::min(probes.size(), kMaxFrameProbes))) {
    const std::string key = screenshots::normalize_instant(probe.at);
    auto resolved = resolve_probe(db, probe, tolerance_ms, exact_only, key);
    if (!resolved) {
      log::debug(kScreenshotsTarget, "nearest_frame probe failed", {log::text("error", resolved.error().message)});
      continue;
    }
    if (!*resolved) continue;
    ScreenFrameListRow& row = **resolved;
    log::info(kScreenshotsTarget, "screenshot atomicity: probe resolved",
              {log::text("probe_at", key), log::text("returned_id", row.id),
               log::text("returned_captured_at", row.captured_at),
               log::text("returned_text_at", row.text_captured_at.value_or(""))});
    if (ids.insert(row.id).second) found.push_back(std::move(row));
  }
  std::ranges::stable_sort(found, {}, &ScreenFrameListRow::captured_at);
  return found;
}

// An optional u32 argument; absent and null are none.
base::Result<std::optional<std::uint32_t>> opt_u32(Call& call, std::string_view key) {
  const auto value = VTRY(call.opt<Json>(key));
  if (!value) return std::optional<std::uint32_t>{};
  auto n = read_u32(*value);
  if (!n) return base::fail(fmt::format("invalid args `{}` for command `{}`: {}", key, call.name(), n.error().message));
  return std::optional<std::uint32_t>(*n);
}

Answer screen_frames_nearest(Call& call) {
  const std::vector<FrameProbe> probes = VTRY(call.arg_read<std::vector<FrameProbe>>("probes", read_probes));
  const std::uint32_t tolerance = VTRY(opt_u32(call, "toleranceSecs")).value_or(kDefaultToleranceSecs);
  const bool exact_only = VTRY(call.opt<bool>("exactOnly")).value_or(false);
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto ctx = frame_command_context(*registry);
  if (!ctx) return Json::array();
  return answer_guarded([&]() -> Answer {
    return frame_list(call, *ctx, resolve_frame_probes(probes, *ctx->db, tolerance, exact_only));
  });
}

Answer screen_frames_in_window(Call& call) {
  const auto since = VTRY(call.arg<std::string>("since"));
  const auto until = VTRY(call.arg<std::string>("until"));
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto ctx = frame_command_context(*registry);
  if (!ctx) return Json::array();
  return answer_guarded([&]() -> Answer {
    const auto rows = VTRY(screenshots::frames_in_window(*ctx->db, screenshots::normalize_instant(since),
                                                         screenshots::normalize_instant(until)));
    return frame_list(call, *ctx, rows);
  });
}

// --- rewind_buckets ---

Answer rewind_buckets(Call& call) {
  const auto since = VTRY(call.arg<std::string>("since"));
  const auto until = VTRY(call.arg<std::string>("until"));
  const std::uint32_t requested = VTRY(call.arg_read<std::uint32_t>("bucketCount", read_u32));
  const auto app = VTRY(call.opt<std::string>("app"));
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto ctx = frame_command_context(*registry);
  if (!ctx) return Json::array();
  const std::uint32_t count = std::clamp(requested, kMinRewindBuckets, kMaxRewindBuckets);
  return answer_guarded([&]() -> Answer {
    const auto buckets = VTRY(screenshots::frame_buckets(*ctx->db, screenshots::normalize_instant(since),
                                                         screenshots::normalize_instant(until), count, app));
    std::vector<std::string> rep_ids;
    for (const auto& b : buckets) {
      if (b.rep_id) rep_ids.push_back(*b.rep_id);
    }
    const auto rows = VTRY(screenshots::thumbs_for_ids(*ctx->db, rep_ids));
    const FrameKey key = rows.empty() ? FrameKey(std::nullopt) : frame_key_for(call, ctx->user);
    std::map<std::string, Json, std::less<>> reps;
    for (const auto& row : rows) {
      reps[row.id] = Json{{"appName", optional_json(row.app_name)},
                          {"windowTitle", optional_json(row.window_title)},
                          {"thumbDataUrl", thumb_data_url(key, row.id, row.thumb, false)}};
    }
    Json out = Json::array();
    for (const auto& b : buckets) {
      Json item{{"bucketStart", b.start},
                {"bucketEnd", b.end},
                {"count", b.count},
                {"repId", optional_json(b.rep_id)},
                {"repCapturedAt", optional_json(b.rep_captured_at)},
                {"appName", nullptr},
                {"windowTitle", nullptr},
                {"thumbDataUrl", nullptr}};
      if (b.rep_id) {
        if (auto it = reps.find(*b.rep_id); it != reps.end()) item.update(it->second);
      }
      out.push_back(std::move(item));
    }
    return out;
  });
}

// --- screen_frame_image ---

Answer screen_frame_image(Call& call) {
  const auto id = VTRY(call.arg<std::string>("id"));
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto ctx = frame_command_context(*registry);
  if (!ctx) return nullptr;
  return answer_guarded([&]() -> Answer {
    const auto row = VTRY(screenshots::frame_by_id(*ctx->db, id));
    if (!row) return nullptr;
    const vault::VaultPaths paths = VTRY(vault::vault_paths(ctx->user));
    const std::filesystem::path path = VTRY(screenshots::frame_file_path(paths.dir, row->rel_path));
    auto sealed = base::read_file(path);
    if (!sealed) return base::fail(base::Error::wrap(fmt::format("read frame {}", path.string()), sealed.error()));
    const std::optional<screenshots::Key32> key = VTRY(frame_key_for(call, ctx->user));
    if (!key) return base::fail("decrypt frame: no frame key for this vault");
    const auto* data = reinterpret_cast<const std::uint8_t*>(sealed->data());
    auto plain = crypto::aead_decrypt({data, sealed->size()}, *key);
    if (!plain) return base::fail(base::Error::wrap("decrypt frame", plain.error()));
    return jpeg_data_url(*plain);
  });
}

// --- storage ---

// Free bytes where the frames lie: the frames folder, or the vault folder before it exists.
Json frames_free_disk(const std::string& user) {
  auto paths = vault::vault_paths(user);
  if (!paths) return nullptr;
  const std::filesystem::path frames = paths->dir / "frames";
  std::error_code ec;
  auto free = base::free_bytes_for_user(std::filesystem::exists(frames, ec) ? frames : paths->dir);
  return free ? Json(*free) : Json(nullptr);
}

Answer screenshot_storage_stats(Call& call) {
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  config::ScreenshotCaptureConfig settings{.retention_days = 0, .max_storage_mb = 0, .min_free_disk_mb = 0};
  if (auto handle = vault::vault_config(*registry))
    settings = handle->read([](const config::Config& c) { return c.screenshot_capture; });
  Json stats{{"bytes", 0},
             {"frameCount", 0},
             {"freeDiskBytes", nullptr},
             {"maxStorageMb", settings.max_storage_mb},
             {"minFreeDiskMb", settings.min_free_disk_mb},
             {"retentionDays", settings.retention_days}};
  auto db = vault::vault_frames_db(*registry);
  auto user = vault::vault_active_user(*registry);
  if (!db || !user) return stats;
  return answer_guarded([&]() -> Answer {
    stats["bytes"] = VTRY(screenshots::sum_frame_bytes(*db));
    stats["frameCount"] = VTRY(screenshots::count_frames(*db));
    stats["freeDiskBytes"] = frames_free_disk(*user);
    return stats;
  });
}

Answer delete_all_screenshots(Call& call) {
  auto registry = VTRY(call.state<vault::VaultRegistry>("registry"));
  auto db = vault::vault_frames_db(*registry);
  auto user = vault::vault_active_user(*registry);
  if (!db || !user) return Json(0);
  return answer_guarded([&]() -> Answer {
    const vault::VaultPaths paths = VTRY(vault::vault_paths(*user));
    const std::uint64_t deleted = VTRY(screenshots::delete_frames_in_range(paths.dir, *db, std::nullopt, std::nullopt));
    // Files no row names (a write whose row never came, a temporary file a crash left) go too.
    const std::uint64_t unlisted =
        VTRY(screenshots::remove_unlisted_frame_files(paths.dir, *db, base::real_clock().now()));
    if (unlisted > 0) {
      log::info(screenshots::kFrameStoreTarget, "delete all screenshots: removed frame files without a row",
                {log::display("files", unlisted)});
    }
    return Json(deleted);
  });
}

}  // namespace

void register_screenshot_commands(CommandRegistry& r) {
  r.add("screen_frames_nearest", screen_frames_nearest);
  r.add("screen_frames_in_window", screen_frames_in_window);
  r.add("rewind_buckets", rewind_buckets);
  r.add("screen_frame_image", screen_frame_image);
  r.add("screenshot_storage_stats", screenshot_storage_stats);
  r.add("delete_all_screenshots", delete_all_screenshots);
}

}  // namespace vantlecor::commands
