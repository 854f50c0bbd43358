// Range deletion of stored frames on a real frames.db and a vault folder: the count previews
// it, files go with their rows, a missing file still counts, and a stored path that leaves the
// frames folder is never followed.
#include <gtest/gtest.h>

#include <fstream>

#include "screenshots/db.h"
#include "screenshots/frames_delete.h"
#include "storage/connection.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantlecor::screenshots {
namespace {

namespace fs = std::filesystem;

class FramesDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(vault() / "frames");
    auto opened = frames_db_open(vault() / "frames.db", Key32{});
    ASSERT_TRUE(opened) << opened.error().chain();
    db = *opened;
  }
  fs::path vault() const { return dir.path() / "vault"; }
  // A frame row; its file is written unless `with_file` is false.
  void add(const std::string& id, const std::string& captured_at, bool with_file = true, std::string rel_path = "") {
    if (rel_path.empty()) rel_path = "frames/" + id + ".jpe";
    auto guard = db->connection.lock();
    auto s = storage::Statement::prepare(*guard,
                                         "INSERT INTO screen_frames (id, captured_at, width, height, rel_path, bytes) "
                                         "VALUES (?1, ?2, 10, 10, ?3, 38)");
    ASSERT_TRUE(s);
    s->bind(1, std::string_view(id)).bind(2, std::string_view(captured_at)).bind(3, std::string_view(rel_path));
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

  vantlecor::test::TempDir dir;
  vantlecor::test::LogCapture logs;
  std::shared_ptr<FramesDb> db;
};

TEST_F(FramesDelete, TheCountPreviewsTheDeleteAndFilesGoWithTheirRows) {
  add("a", "2026-03-01T10:00:00+00:00");
  add("b", "2026-03-01T11:00:00+00:00", /*with_file=*/false);  // removed by hand earlier
  add("c", "2026-03-01T12:00:00+00:00");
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
  EXPECT_FALSE(fs::exists(vault() / "frames/a.jpe"));
  EXPECT_TRUE(fs::exists(vault() / "frames/c.jpe"));
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(logs.events().empty());  // a missing file is not worth a line

  EXPECT_EQ(*delete_frames_in_range(vault(), *db, std::nullopt, "2026-03-01T11:00:00+00:00"), 0u);
  EXPECT_EQ(*delete_frames_in_range(vault(), *db, std::nullopt, std::nullopt), 1u);
  EXPECT_EQ(rows(), 0);
}

TEST_F(FramesDelete, AStoredPathOutsideTheFramesFolderIsNeverFollowed) {
  std::ofstream(vault() / "memory.db") << "keep";
  std::ofstream(dir.path() / "outside") << "keep";
  const std::string paths[] = {"memory.db", "frames/../memory.db",   "../outside",
                               "frames/",   "frames\\..\\memory.db", "/etc/hostname"};
  int n = 0;
  for (const std::string& p : paths) add("x" + std::to_string(n++), "2026-03-01T10:00:00+00:00", false, p);
  add("ok", "2026-03-01T10:00:00+00:00");

  auto deleted = delete_frames_in_range(vault(), *db, std::nullopt, std::nullopt);
  ASSERT_TRUE(deleted) << deleted.error().chain();
  EXPECT_EQ(*deleted, std::size(paths) + 1);  // every row goes all the same
  EXPECT_TRUE(fs::exists(vault() / "memory.db"));
  EXPECT_TRUE(fs::exists(dir.path() / "outside"));
  EXPECT_FALSE(fs::exists(vault() / "frames/ok.jpe"));
  EXPECT_EQ(logs.count("frame path outside the frames folder — not followed"), static_cast<int>(std::size(paths)));
  EXPECT_EQ(logs.find("frame path outside the frames folder — not followed")->fields.at("rel_path"), "memory.db");
}

TEST_F(FramesDelete, IdsThatMatchNoRowAddZeroAndAPoisonedLockTouchesNothing) {
  add("a", "2026-03-01T10:00:00+00:00");
  const std::vector<std::string> none;
  EXPECT_EQ(*delete_rows(*db, none), 0u);
  const std::vector<std::string> ids{"a", "missing"};
  EXPECT_EQ(*delete_rows(*db, ids), 1u);

  add("b", "2026-03-01T10:00:00+00:00");
  db->connection.lock().poison();
  for (auto result : {delete_frames_in_range(vault(), *db, std::nullopt, std::nullopt),
                      count_frames_in_range(*db, std::nullopt, std::nullopt)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "frames.db lock poisoned: poisoned lock: another task failed inside");
  }
  EXPECT_TRUE(fs::exists(vault() / "frames/b.jpe"));
}

}  // namespace
}  // namespace vantlecor::screenshots
