// The screenshot commands through the command table, as a window calls them, against a
// mounted vault whose frames were stored by the real store with the user's key: the gate,
// probes and their tolerance, the window and its cap, the timeline, the full image with its
// errors, and the storage figures and delete-all.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "base/base64.h"
#include "base/fs.h"
#include "base/state_store.h"
#include "base/time.h"
#include "config/config.h"
#include "screenshots/db.h"
#include "screenshots/frames_rows.h"
#include "screenshots/store.h"
#include "support/command_call.h"
#include "support/log_capture.h"
#include "support/memory_credential_store.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "vault/frames.h"
#include "vault/paths.h"
#include "vault/registry.h"
#include "vault/secrets.h"
#include "vault/settings_handle.h"

namespace vantlecor::commands {
namespace {

namespace fs = std::filesystem;

const std::string kShotUser = "0011223344556677";
constexpr std::string_view kDataUrl = "data:image/jpeg;base64,";

class ScreenshotCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_->manage(registry_);
    app_->manage<platform::CredentialStore>(store_);
    screenshots::Key32 db_key{};
    db_key.fill(3);
    ASSERT_TRUE(vault::db_key_set(*store_, kShotUser, db_key));
  }
  // Mounts the vault with screen memory `enabled`.
  void mount(bool enabled = true) {
    ASSERT_TRUE(vault::vault_ensure_dir(vault_dir()));
    frames_ = screenshots::frames_db_open(vault_dir() / "frames.db", screenshots::Key32{}).value();
    config::Config record;
    record.screenshot_capture.enabled = enabled;
    record.screenshot_capture.retention_days = 14;
    settings_ = std::make_shared<vault::SettingsHandle>(record);
    registry_->install(vault::MountedVault{kShotUser, nullptr, settings_, frames_});
  }
  fs::path vault_dir() const { return vault::vault_paths(kShotUser)->dir; }
  // Stores a 960 x 540 frame at `at` through the store; answers its id.
  std::string store(const std::string& at, std::optional<std::string> app = "Code",
                    std::optional<std::string> text_at = std::nullopt) {
    base::ManualClock clock(*base::parse_rfc3339(at));
    auto frame = std::make_shared<capture::WindowFrame>();
    frame->width = 960;
    frame->height = 540;
    frame->pixels.assign(960u * 540u * 4u, 0x80);
    auto stored = screenshots::store_screenshot_frame(
        *frames_,
        {.vault_dir = vault_dir(),
         .text_captured_at = text_at.value_or("text-" + at),
         .app_name = std::move(app),
         .window_title = "w",
         .frame = frame,
         .min_free_disk_mb = 0},
        {.frame_key = [this] { return vault::frame_file_key(*store_, kShotUser); }, .clock = &clock});
    EXPECT_TRUE(stored) << stored.error().chain();
    return stored ? stored->id : "";
  }
  void forget_db_key() {
    auto entry = vault::credential_set_secret(*store_, vault::db_key_entry_name(kShotUser).value());
    ASSERT_TRUE(entry && entry->remove().value_or(false));
  }
  Answer call(const std::string& name, Json args = Json::object()) {
    return test::call_command(app_, name, std::move(args));
  }
  Json must(const Answer& a) {
    EXPECT_TRUE(a) << test::answer_or_error(a);
    return a.value_or(Json("<failed>"));
  }
  std::string error_of(const Answer& a) { return a ? "<answered>" : answer_error_text(a.error()); }
  std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const Json& item : list) out.push_back(item.at("id").get<std::string>());
    return out;
  }
  Json nearest(Json probes, Json extra = Json::object()) {
    extra["probes"] = std::move(probes);
    return must(call("screen_frames_nearest", std::move(extra)));
  }

  vantlecor::test::TempDir tmp_;
  vantlecor::test::ScopedEnv data_home_{"XDG_DATA_HOME", tmp_.path().string()};
  std::shared_ptr<base::StateStore> app_ = std::make_shared<base::StateStore>();
  std::shared_ptr<vault::VaultRegistry> registry_ = std::make_shared<vault::VaultRegistry>();
  std::shared_ptr<test::MemoryCredentialStore> store_ = std::make_shared<test::MemoryCredentialStore>();
  std::shared_ptr<vault::SettingsHandle> settings_;
  std::shared_ptr<screenshots::FramesDb> frames_;
};

TEST_F(ScreenshotCommands, LookupsAnswerEmptyWhileScreenMemoryIsOffButStorageStillWorks) {
  const Json zero_stats{{"bytes", 0},        {"frameCount", 0},    {"freeDiskBytes", nullptr},
                        {"maxStorageMb", 0}, {"minFreeDiskMb", 0}, {"retentionDays", 0}};
  EXPECT_EQ(must(call("screenshot_storage_stats")), zero_stats);  // nobody signed in
  EXPECT_EQ(must(call("delete_all_screenshots")), 0);

  mount(/*enabled=*/false);
  const std::string id = store("2026-03-01T10:00:00Z");
  const Json window{{"since", "2026-03-01T00:00:00Z"}, {"until", "2026-03-02T00:00:00Z"}};
  EXPECT_EQ(nearest(Json::array({{{"at", "2026-03-01T10:00:00Z"}}})), Json::array());
  EXPECT_EQ(must(call("screen_frames_in_window", window)), Json::array());
  EXPECT_EQ(must(call("rewind_buckets", {{"since", "bad"}, {"until", "bad"}, {"bucketCount", 8}})), Json::array());
  EXPECT_EQ(must(call("screen_frame_image", {{"id", id}})), nullptr);

  const Json stats = must(call("screenshot_storage_stats"));
  EXPECT_EQ(stats.at("frameCount"), 1);
  EXPECT_GT(stats.at("bytes").get<std::int64_t>(), 28);
  EXPECT_TRUE(stats.at("freeDiskBytes").is_number_unsigned());
  EXPECT_EQ(stats.at("retentionDays"), 14);
  EXPECT_EQ(stats.at("maxStorageMb"), 15360);
  // A frame file whose row never came and a temporary file a crash left go too, and are
  // logged; the answer still counts frames.
  const fs::path orphan = vault_dir() / "frames" / "0190a000-0000-7000-8000-00000000abcd.jpe";
  const fs::path temp = vault_dir() / "frames" / ".0190a000-0000-7000-8000-00000000abce.jpe.tmp-00112233aabb";
  for (const fs::path& f : {orphan, temp}) {
    std::ofstream(f) << "sealed";
    fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::minutes(10));
  }
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(must(call("delete_all_screenshots")), 1);
  EXPECT_FALSE(fs::exists(vault_dir() / "frames" / (id + ".jpe")));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(fs::exists(temp));
  const auto removed = logs.find("delete all screenshots: removed frame files without a row");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->fields.at("files"), "2");
  EXPECT_TRUE(fs::exists(vault_dir() / "frames"));
  EXPECT_EQ(must(call("delete_all_screenshots")), 0);
  const Json after = must(call("screenshot_storage_stats"));
  EXPECT_EQ(after.at("frameCount"), 0);
  EXPECT_EQ(after.at("bytes"), 0);
}

TEST_F(ScreenshotCommands, ProbesResolveExactPairsThenTheNearestFrameWithinTheTolerance) {
  mount();
  const std::string a = store("2026-03-01T10:00:00Z", "Code", "2026-03-01T09:00:00+00:00");
  const std::string b = store("2026-03-01T10:01:00Z", "Text Editor");
  const std::string c = store("2026-03-01T10:02:00Z", std::nullopt);

  struct Case {
    Json probes;
    Json extra;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // The exact pair wins whatever its distance and application.
      {Json::array({{{"at", "2026-03-01T09:00:00Z"}, {"app", "nothing like it"}}}), Json::object(), {a}},
      // Arrays of two, an offset, and two probes landing on one frame: one entry, by time.
      {Json::array({Json::array({"2026-03-01T11:02:00+01:00", nullptr}),
                    {{"at", "2026-03-01T10:00:10Z"}},
                    {{"at", "2026-03-01T10:01:50Z"}, {"extra", 1}}}),
       Json::object(),
       {a, c}},
      // Equal distance: the frame at or after wins; a frame exactly at the tolerance counts.
      {Json::array({{{"at", "2026-03-01T10:00:30Z"}}}), Json::object(), {b}},
      {Json::array({{{"at", "2026-03-01T10:03:00Z"}}}), {{"toleranceSecs", 60}}, {c}},
      {Json::array({{{"at", "2026-03-01T10:03:00.001Z"}}}), {{"toleranceSecs", 60}}, {}},
      {Json::array({{{"at", "2026-03-01T10:02:00Z"}}}), {{"toleranceSecs", 0}}, {c}},
      {Json::array({{{"at", "2026-03-01T10:00:30Z"}}}), {{"exactOnly", true}}, {}},
      {Json::array({{{"at", "2026-03-01T10:00:30Z"}}}), {{"exactOnly", nullptr}, {"toleranceSecs", nullptr}}, {b}},
      // The filter: a substring, case folded; a frame without a name never matches.
      {Json::array({{{"at", "2026-03-01T10:02:00Z"}, {"app", "EDIT"}}}), Json::object(), {b}},
      {Json::array({{{"at", "2026-03-01T10:02:00Z"}, {"app", ""}}}), Json::object(), {c}},
      // A probe that is no instant costs only itself.
      {Json::array({{{"at", "noon"}}, {{"at", "2026-03-01T10:02:00Z"}}}), Json::object(), {c}},
      {Json::array(), Json::object(), {}},
  };
  for (const Case& k : cases) EXPECT_EQ(ids(nearest(k.probes, k.extra)), k.want) << k.probes.dump() << k.extra.dump();

  // Only the first sixteen probes are looked at.
  Json many = Json::array();
  for (int i = 0; i < 16; ++i) many.push_back({{"at", "2026-03-01T12:00:00Z"}, {"app", "absent"}});
  many.push_back({{"at", "2026-03-01T09:00:00Z"}});
  EXPECT_EQ(nearest(many), Json::array());

  const Json listed = nearest(Json::array({{{"at", "2026-03-01T10:00:00Z"}}}));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].at("capturedAt"), "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(listed[0].at("width"), 960);
  EXPECT_TRUE(listed[0].at("thumbDataUrl").get<std::string>().starts_with(std::string(kDataUrl) + "/9j/"));
  EXPECT_FALSE(listed[0].contains("rel_path"));

  const std::string refused[] = {
      error_of(call("screen_frames_nearest", {{"probes", Json::array({Json::array({"2026-03-01T10:00:00Z"})})}})),
      error_of(call("screen_frames_nearest", {{"probes", Json::array({Json::object()})}})),
      error_of(call("screen_frames_nearest", {{"probes", Json::array()}, {"toleranceSecs", -1}})),
  };
  EXPECT_EQ(refused[0],
            "invalid args `probes` for command `screen_frames_nearest`: invalid length 1, expected struct FrameProbe "
            "with 2 elements");
  EXPECT_EQ(refused[1], "invalid args `probes` for command `screen_frames_nearest`: missing field `at`");
  EXPECT_EQ(refused[2],
            "invalid args `toleranceSecs` for command `screen_frames_nearest`: invalid value: integer `-1`, expected "
            "u32");
}

TEST_F(ScreenshotCommands, TheWindowIsNormalisedAndStopsAtSixHundredFrames) {
  mount();
  const std::string first = store("2026-03-01T10:00:00Z");
  for (int i = 1; i <= 600; ++i) {
    const std::string id = fmt::format("0190a000-0000-7000-8000-{:012x}", i);
    ASSERT_TRUE(screenshots::insert_screen_frame(
        *frames_, {.id = id,
                   .captured_at = fmt::format("2026-03-01T10:{:02}:{:02}+00:00", 1 + i / 60, i % 60),
                   .rel_path = "frames/" + id + ".jpe"}));
  }
  const Json list = must(call("screen_frames_in_window",
                              {{"since", "2026-03-01T05:00:00-05:00"}, {"until", "2026-03-01T12:00:00.000+01:00"}}));
  ASSERT_EQ(list.size(), 600u);
  EXPECT_EQ(list[0].at("id"), first);
  EXPECT_EQ(list[599].at("capturedAt"), "2026-03-01T10:10:59+00:00");
  EXPECT_EQ(list[1].at("thumbDataUrl"), nullptr);
}

TEST_F(ScreenshotCommands, TheTimelineClampsItsBucketsAndShowsTheRepresentative) {
  mount();
  const std::string id = store("2026-03-01T10:20:00Z", "Code");
  const auto rewind = [&](Json count, Json app = nullptr) {
    return must(call("rewind_buckets", {{"since", "2026-03-01T10:00:00Z"},
                                        {"until", "2026-03-01T11:00:00+00:00"},
                                        {"bucketCount", std::move(count)},
                                        {"app", std::move(app)}}));
  };
  for (auto [asked, got] : std::initializer_list<std::pair<int, std::size_t>>{
           {0, 8}, {1, 8}, {8, 8}, {9, 9}, {400, 400}, {401, 400}, {100000, 400}}) {
    EXPECT_EQ(rewind(asked).size(), got) << asked;
  }
  const Json buckets = rewind(12);
  EXPECT_EQ(buckets[0].at("bucketStart"), "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(buckets[0].at("repId"), nullptr);
  EXPECT_EQ(buckets[0].at("appName"), nullptr);
  EXPECT_EQ(buckets[4].at("repId"), id);
  EXPECT_EQ(buckets[4].at("count"), 1);
  EXPECT_EQ(buckets[4].at("appName"), "Code");
  EXPECT_TRUE(buckets[4].at("thumbDataUrl").get<std::string>().starts_with(kDataUrl));
  EXPECT_EQ(rewind(12, "word")[4].at("count"), 0);

  EXPECT_EQ(error_of(call("rewind_buckets", {{"since", "x"}, {"until", "y"}, {"bucketCount", 8}})).substr(0, 27),
            "invalid RFC3339 instant: x:");
  EXPECT_TRUE(error_of(call("rewind_buckets", {{"since", "x"}, {"until", "y"}, {"bucketCount", 1.5}}))
                  .starts_with("invalid args `bucketCount`"));

  // Without a key, thumbnails are never served as they are stored.
  forget_db_key();
  EXPECT_EQ(rewind(12)[4].at("thumbDataUrl"), nullptr);
  EXPECT_EQ(nearest(Json::array({{{"at", "2026-03-01T10:20:00Z"}}}))[0].at("thumbDataUrl"), nullptr);
}

TEST_F(ScreenshotCommands, TheImageIsTheDecryptedFrameOrItsErrorChain) {
  mount();
  const std::string id = store("2026-03-01T10:00:00Z");
  const std::string url = must(call("screen_frame_image", {{"id", id}})).get<std::string>();
  ASSERT_TRUE(url.starts_with(kDataUrl));
  const auto jpeg = base::base64_decode(url.substr(kDataUrl.size()));
  ASSERT_TRUE(jpeg && jpeg->size() > 2);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  EXPECT_EQ(must(call("screen_frame_image", {{"id", "no such frame"}})), nullptr);

  // A file sealed under another key, a missing file, and no key at all.
  const fs::path file = vault_dir() / "frames" / (id + ".jpe");
  const std::string sealed = base::read_file(file).value();
  std::string damaged = sealed;
  damaged[20] ^= 1;
  ASSERT_TRUE(base::write_file_atomic(file, damaged));
  const std::string wrong = error_of(call("screen_frame_image", {{"id", id}}));
  EXPECT_TRUE(wrong.starts_with("decrypt frame: ")) << wrong;
  fs::remove(file);
  EXPECT_EQ(error_of(call("screen_frame_image", {{"id", id}})),
            fmt::format("read frame {}: No such file or directory", file.string()));
  ASSERT_TRUE(base::write_file_atomic(file, sealed));
  forget_db_key();
  EXPECT_EQ(error_of(call("screen_frame_image", {{"id", id}})), "decrypt frame: no frame key for this vault");

  // A stored path outside the frames folder is never read.
  const std::string odd = "0190a000-0000-7000-8000-0000000000aa";
  ASSERT_TRUE(screenshots::insert_screen_frame(
      *frames_, {.id = odd, .captured_at = "2026-03-01T11:00:00+00:00", .rel_path = "frames.db"}));
  EXPECT_EQ(error_of(call("screen_frame_image", {{"id", odd}})), "not a frame file path: frames.db");

  frames_->connection.lock().poison();
  const std::string poisoned = "frames.db lock poisoned: poisoned lock: another task failed inside";
  EXPECT_EQ(error_of(call("screen_frame_image", {{"id", id}})), poisoned);
  EXPECT_EQ(error_of(call("screenshot_storage_stats")), poisoned);
  EXPECT_EQ(error_of(call("screen_frames_in_window", {{"since", "a"}, {"until", "b"}})), poisoned);
  EXPECT_EQ(nearest(Json::array({{{"at", "2026-03-01T10:00:00Z"}}})), Json::array());  // the probe fails alone
}

}  // namespace
}  // namespace vantlecor::commands
