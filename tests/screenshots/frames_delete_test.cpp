// Frames leaving the vault, on a real frames.db and a vault folder: range deletion (inclusive,
// open ends, bounds in any offset), the age sweep (strict cutoff), the storage cap (oldest
// first, down to the cap), files before rows with rows all or nothing, and a stored path that
// is not a frame file never followed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "base/time.h"
#include "screenshots/db.h"
#include "screenshots/frames_delete.h"
#include "storage/connection.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantlecor::screenshots {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A frame id in the form the store writes.
std::string fid(int n) { return fmt::format("0190a000-0000-7000-8000-{:012x}", n); }

class FramesDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(vault() / "frames");
    auto opened = frames_db_open(vault() / "frames.db", Key32{});
    ASSERT_TRUE(opened) << opened.error().chain();
    db = *opened;
  }
  fs::path vault() const { return dir.path() / "vault"; }
  fs::path file(int n) const { return vault() / frame_rel_path(fid(n)); }
  // A frame row of `bytes`; its file is written unless `with_file` is false.
  void add(const std::string& id, const std::string& captured_at, bool with_file = true, std::string rel_path = "",
           std::int64_t bytes = 38) {
    if (rel_path.empty()) rel_path = frame_rel_path(id);
    auto guard = db->connection.lock();
    auto s = storage::Statement::prepare(*guard,
                                         "INSERT INTO screen_frames (id, captured_at, width, height, rel_path, bytes) "
                                         "VALUES (?1, ?2, 10, 10, ?3, ?4)");
    ASSERT_TRUE(s);
    s->bind(1, std::string_view(id)).bind(2, std::string_view(captured_at)).bind(3, std::string_view(rel_path));
    s->bind(4, bytes);
    ASSERT_TRUE(s->step());
    if (with_file) std::ofstream(vault() / rel_path) << "sealed";
  }
  std::int64_t rows() {
    auto guard = db->connection.lock();
    return storage::query_int64(*guard, "SELECT COUNT(*) FROM screen_frames")->value_or(-1);
  }
  std::uint64_t count(std::optional<std::string> since, std::optional<std::string> until) {
    auto n = count_frames_in_range(*db, since, until);
    EXPECT_TRUE(n) << n.error().chain();
    return n.value_or(0);
  }
  static std::string utc(base::SystemTime t) {
    return base::format_rfc3339(t, base::Fraction::Auto, base::Zone::Colon);
  }

  vantlecor::test::TempDir dir;
  vantlecor::test::LogCapture logs;
  std::shared_ptr<FramesDb> db;
};

TEST_F(FramesDelete, TheCountPreviewsTheDeleteAndFilesGoWithTheirRows) {
  add(fid(1), "2026-03-01T10:00:00+00:00");
  add(fid(2), "2026-03-01T11:00:00+00:00", /*with_file=*/false);  // removed by hand earlier
  add(fid(3), "2026-03-01T12:00:00+00:00");
  struct Case {
    std::optional<std::string> since, until;
    std::uint64_t n;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 3},
      {"2026-03-01T11:00:00+00:00", std::nullopt, 2},
      {std::nullopt, "2026-03-01T11:00:00+00:00", 2},
      {"2026-03-01T11:00:00+00:00", "2026-03-01T11:00:00+00:00", 1},
      {"2026-03-01T12:00:00+00:00", "2026-03-01T10:00:00+00:00", 0},  // start after end
  };
  for (const Case& c : cases) EXPECT_EQ(count(c.since, c.until), c.n) << c.since.value_or("-") << c.until.value_or("-");

  auto deleted = delete_frames_in_range(vault(), *db, std::nullopt, "2026-03-01T11:00:00+00:00");
  ASSERT_TRUE(deleted) << deleted.error().chain();
  EXPECT_EQ(*deleted, 2u);  // the frame without a file counts
  EXPECT_FALSE(fs::exists(file(1)));
  EXPECT_TRUE(fs::exists(file(3)));
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(logs.events().empty());  // a missing file is not worth a line

  EXPECT_EQ(*delete_frames_in_range(vault(), *db, std::nullopt, "2026-03-01T11:00:00+00:00"), 0u);
  EXPECT_EQ(*delete_frames_in_range(vault(), *db, std::nullopt, std::nullopt), 1u);
  EXPECT_EQ(rows(), 0);
}

TEST_F(FramesDelete, BoundsInAnyOffsetSelectTheSameInstants) {
  // 10:00Z to 11:00Z written three ways: as text, "Z" sorts after "+" and "-05:00" reads
  // hours apart, so unnormalised bounds would miss or take the wrong frames.
  const std::pair<std::string, std::string> bounds[] = {
      {"2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z"},
      {"2026-03-01T05:00:00-05:00", "2026-03-01T06:00:00-05:00"},
      {"2026-03-01T12:00:00.000+02:00", "2026-03-01T13:00:00+02:00"},
  };
  for (const auto& [since, until] : bounds) {
    add(fid(1), "2026-03-01T09:59:59+00:00");
    add(fid(2), "2026-03-01T10:00:00+00:00");
    add(fid(3), "2026-03-01T10:30:00.500+00:00");
    add(fid(4), "2026-03-01T11:00:00+00:00");
    add(fid(5), "2026-03-01T11:00:01+00:00");
    auto deleted = delete_frames_in_range(vault(), *db, since, until);
    ASSERT_TRUE(deleted) << deleted.error().chain();
    EXPECT_EQ(*deleted, 3u) << since;
    EXPECT_TRUE(fs::exists(file(1)) && fs::exists(file(5)) && !fs::exists(file(4))) << since;
    EXPECT_EQ(*delete_frames_in_range(vault(), *db, std::nullopt, std::nullopt), 2u);
  }

  add(fid(1), "2026-03-01T09:59:59+00:00");
  auto bad = delete_frames_in_range(vault(), *db, std::string("yesterday"), std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().chain().starts_with("invalid RFC3339 instant: yesterday: ")) << bad.error().chain();
  EXPECT_EQ(rows(), 1);
}

TEST_F(FramesDelete, AStoredPathThatIsNotAFrameFileIsNeverFollowedButItsRowGoes) {
  std::ofstream(vault() / "memory.db") << "keep";
  std::ofstream(dir.path() / "outside") << "keep";
  const std::string upper = "0190A000-0000-7000-8000-000000000001";
  std::ofstream(vault() / "frames" / (upper + ".jpe")) << "keep";
  std::ofstream(vault() / "frames" / (fid(9) + ".jpg")) << "keep";
  const std::string paths[] = {"memory.db",
                               "frames/../memory.db",
                               "../outside",
                               "frames/",
                               "frames\\..\\memory.db",
                               "/etc/hostname",
                               "frames/" + upper + ".jpe",
                               "frames/" + fid(9) + ".jpg",
                               "frames/" + fid(9).substr(0, 35) + ".jpe",
                               "frames/" + fid(9) + "0.jpe",
                               "frames//" + fid(9).substr(1) + ".jpe",
                               "frames/0190a000_0000-7000-8000-000000000009.jpe",
                               "./frames/" + fid(9) + ".jpe"};
  int n = 100;
  for (const std::string& p : paths) add(fid(n++), "2026-03-01T10:00:00+00:00", false, p);
  add(fid(1), "2026-03-01T10:00:00+00:00");

  auto deleted = delete_frames_in_range(vault(), *db, std::nullopt, std::nullopt);
  ASSERT_TRUE(deleted) << deleted.error().chain();
  EXPECT_EQ(*deleted, std::size(paths) + 1);  // every row goes all the same
  EXPECT_TRUE(fs::exists(vault() / "memory.db"));
  EXPECT_TRUE(fs::exists(dir.path() / "outside"));
  EXPECT_TRUE(fs::exists(vault() / "frames" / (upper + ".jpe")));
  EXPECT_TRUE(fs::exists(vault() / "frames" / (fid(9) + ".jpg")));
  EXPECT_FALSE(fs::exists(file(1)));
  EXPECT_EQ(logs.count("frame path outside the frames folder — not followed"), static_cast<int>(std::size(paths)));
  EXPECT_EQ(logs.find("frame path outside the frames folder — not followed")->fields.at("rel_path"), "memory.db");
}

TEST_F(FramesDelete, IdsThatMatchNoRowAddZeroAndAPoisonedLockTouchesNothing) {
  add(fid(1), "2026-03-01T10:00:00+00:00");
  const std::vector<std::string> none;
  EXPECT_EQ(*delete_rows(*db, none), 0u);
  const std::vector<std::string> ids{fid(1), "missing"};
  EXPECT_EQ(*delete_rows(*db, ids), 1u);

  add(fid(2), "2026-03-01T10:00:00+00:00");
  db->connection.lock().poison();
  for (auto result :
       {delete_frames_in_range(vault(), *db, std::nullopt, std::nullopt),
        count_frames_in_range(*db, std::nullopt, std::nullopt),
        frame_retention_sweep(vault(), *db, 0, 0, base::SystemTime{}), enforce_frame_storage_cap(vault(), *db, 0)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().chain(), "frames.db lock poisoned: poisoned lock: another task failed inside");
  }
  EXPECT_TRUE(fs::exists(file(2)));
}

TEST_F(FramesDelete, AFailingRowDeleteKeepsEveryRowOfTheCall) {
  for (int n = 1; n <= 3; ++n) add(fid(n), fmt::format("2026-03-01T10:00:0{}+00:00", n));
  ASSERT_TRUE(db->connection.lock()->exec(fmt::format(
      "CREATE TRIGGER refuse BEFORE DELETE ON screen_frames WHEN old.id = '{}' BEGIN SELECT RAISE(ABORT, 'refused'); "
      "END;",
      fid(3))));
  auto deleted = delete_frames_in_range(vault(), *db, std::nullopt, std::nullopt);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().chain(), "delete frame row: refused");
  EXPECT_EQ(rows(), 3);  // the first two rows came back too
}

TEST_F(FramesDelete, TheAgeCutoffIsStrictAndTheCapEvictsOldestFirstDownToIt) {
  const base::SystemTime now = *base::parse_rfc3339("2026-03-31T12:00:00Z");
  add(fid(1), utc(now - 30 * 24h - 1s));  // 30 days and a second: goes
  add(fid(2), utc(now - 30 * 24h));       // exactly the cutoff: stays
  add(fid(3), utc(now - 29 * 24h - 23h));
  auto swept = frame_retention_sweep(vault(), *db, 30, 15360, now);
  ASSERT_TRUE(swept) << swept.error().chain();
  EXPECT_EQ(*swept, 1u);
  EXPECT_FALSE(fs::exists(file(1)));
  EXPECT_TRUE(fs::exists(file(2)));

  // Frames of 600 KiB: two exceed a cap of 1 MiB, so the older one goes.
  constexpr std::int64_t k600KiB = 600 * 1024;
  ASSERT_TRUE(db->connection.lock()->exec("DELETE FROM screen_frames"));
  add(fid(10), "2026-03-31T10:00:00+00:00", true, "", k600KiB);
  add(fid(11), "2026-03-31T11:00:00+00:00", true, "", k600KiB);
  EXPECT_EQ(*enforce_frame_storage_cap(vault(), *db, 1), 1u);
  EXPECT_FALSE(fs::exists(file(10)));
  EXPECT_TRUE(fs::exists(file(11)));

  // A total exactly at the cap stays; a sweep without old frames still applies the cap.
  add(fid(12), "2026-03-31T11:30:00+00:00", true, "", kMiB - k600KiB);
  EXPECT_EQ(*enforce_frame_storage_cap(vault(), *db, 1), 0u);
  EXPECT_EQ(*frame_retention_sweep(vault(), *db, 30, 0, now), 2u);  // a cap of 0 evicts everything
  EXPECT_EQ(rows(), 0);

  // A retention of 0 takes every frame stored before the sweep.
  add(fid(20), utc(now - 1ms));
  add(fid(21), utc(now));
  EXPECT_EQ(*frame_retention_sweep(vault(), *db, 0, 15360, now), 1u);
  EXPECT_EQ(rows(), 1);

  // A cutoff before the representable range deletes nothing.
  auto far = frame_retention_sweep(vault(), *db, 4'000'000'000u, 15360, now);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().chain(), "retention cutoff out of range");
  EXPECT_EQ(rows(), 1);
}

// Files of the store's own shapes that no row names go, once older than a minute: a frame
// whose row was never written and a temporary file a crash left. Listed frames, fresh files
// (a store between its file and its row) and files of other shapes stay.
TEST_F(FramesDelete, FilesNoRowNamesAreRemovedOnlyOfOurShapesAndOnceOld) {
  add(fid(1), "2026-03-01T10:00:00+00:00");
  const fs::path frames = vault() / "frames";
  const auto write = [&](const std::string& name, std::chrono::minutes age) {
    std::ofstream(frames / name) << "x";
    fs::last_write_time(frames / name, fs::file_time_type::clock::now() - age);
  };
  struct Case {
    std::string name;
    std::chrono::minutes age;
    bool removed;
  };
  const Case cases[] = {
      {fid(2) + ".jpe", 5min, true},                       // its row never came
      {"." + fid(3) + ".jpe.tmp-0123456789ab", 5min, true},  // a write a crash cut short
      {fid(4) + ".jpe", 0min, false},                      // a store may be about to add its row
      {"notes.txt", 5min, false},
      {fid(5) + ".jpg", 5min, false},
      {"." + fid(6) + ".jpe.tmp-xyz", 5min, false},
      {"0190A000-0000-7000-8000-000000000007.jpe", 5min, false},  // capitals: not our id
  };
  for (const Case& c : cases) write(c.name, c.age);
  fs::create_directory(frames / (fid(8) + ".jpe"));  // a folder, whatever its name

  auto removed = remove_unlisted_frame_files(vault(), *db, std::chrono::system_clock::now());
  ASSERT_TRUE(removed) << removed.error().chain();
  EXPECT_EQ(*removed, 2u);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(frames / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::exists(file(1)));
  EXPECT_TRUE(fs::is_directory(frames / (fid(8) + ".jpe")));
  EXPECT_EQ(rows(), 1);

  // No frames folder at all: nothing to remove.
  fs::remove_all(frames);
  EXPECT_EQ(remove_unlisted_frame_files(vault(), *db, std::chrono::system_clock::now()).value_or(99), 0u);
}

}  // namespace
}  // namespace vantlecor::screenshots
