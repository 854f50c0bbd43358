// The frames of a time window, read from a real frames.db.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "screenshots/db.h"
#include "screenshots/frames_window.h"
#include "storage/connection.h"
#include "support/temp_dir.h"

namespace vantlecor::screenshots {
namespace {

class FramesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = frames_db_open(dir.path() / "frames.db", Key32{});
    ASSERT_TRUE(opened) << opened.error().chain();
    db = *opened;
  }
  void add(const std::string& id, const std::string& captured_at, bool with_thumb = false) {
    auto guard = db->connection.lock();
    auto s = storage::Statement::prepare(
        *guard,
        "INSERT INTO screen_frames (id, captured_at, app_name, window_title, monitor, width, height, rel_path, "
        "bytes, thumb, text_captured_at) VALUES (?1, ?2, 'Editor', NULL, 'DP-1', 1920, 1080, ?3, 4096, ?4, NULL)");
    ASSERT_TRUE(s);
    s->bind(1, std::string_view(id)).bind(2, std::string_view(captured_at)).bind(3, std::string_view("f/" + id));
    if (with_thumb) {
      s->bind_blob(4, "\xff\xd8\x00", 3);
    } else {
      s->bind_null(4);
    }
    ASSERT_TRUE(s->step());
  }
  std::vector<std::string> ids(std::string_view since, std::string_view until) {
    auto rows = frames_in_window(*db, since, until);
    EXPECT_TRUE(rows) << rows.error().chain();
    std::vector<std::string> out;
    for (const auto& r : rows.value_or(std::vector<ScreenFrameListRow>{})) out.push_back(r.id);
    return out;
  }

  vantlecor::test::TempDir dir;
  std::shared_ptr<FramesDb> db;
};

TEST_F(FramesWindow, BoundsAreInclusiveTextComparisons) {
  add("a", "2026-03-01T10:00:00Z", true);
  add("b", "2026-03-01T10:00:05Z");
  add("c", "2026-03-01T10:00:10Z");
  EXPECT_EQ(ids("2026-03-01T10:00:00Z", "2026-03-01T10:00:10Z"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ids("2026-03-01T10:00:05Z", "2026-03-01T10:00:05Z"), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(ids("2026-03-01T10:00:10Z", "2026-03-01T10:00:00Z").empty());  // since after until
  // Another form compares character by character: "T10:00:05" sorts before "T10:00:05Z".
  EXPECT_EQ(ids("2026-03-01T10:00:05", "2026-03-01T10:00:06"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(ids("2026-03-01 10:00:00", "2026-03-01 23:00:00"), std::vector<std::string>{});

  auto rows = frames_in_window(*db, "2026-03-01T10:00:00Z", "2026-03-01T10:00:00Z");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const ScreenFrameListRow& a = rows->front();
  EXPECT_EQ(a.app_name, "Editor");
  EXPECT_EQ(a.window_title, std::nullopt);
  EXPECT_EQ(a.monitor, "DP-1");
  EXPECT_EQ(a.width, 1920);
  EXPECT_EQ(a.height, 1080);
  EXPECT_EQ(a.rel_path, "f/a");
  EXPECT_EQ(a.bytes, 4096);
  EXPECT_EQ(a.thumb, std::string("\xff\xd8\x00", 3));
  EXPECT_EQ(a.text_captured_at, std::nullopt);
}

TEST_F(FramesWindow, ALargerWindowYieldsItsSixHundredOldest) {
  {
    auto guard = db->connection.lock();
    ASSERT_TRUE(guard->exec("BEGIN"));
  }
  for (int i = 700; i >= 0; --i)
    add(fmt::format("f{:04}", i), fmt::format("2026-03-01T10:{:02}:{:02}Z", i / 60, i % 60));
  {
    auto guard = db->connection.lock();
    ASSERT_TRUE(guard->exec("COMMIT"));
  }
  auto all = ids("2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z");
  ASSERT_EQ(all.size(), 600u);
  EXPECT_EQ(all.front(), "f0000");
  EXPECT_EQ(all.back(), "f0599");
  auto exactly = ids("2026-03-01T10:00:00Z", "2026-03-01T10:09:59Z");  // frames 0..599
  EXPECT_EQ(exactly.size(), 600u);
  EXPECT_EQ(ids("2026-03-01T10:00:01Z", "2026-03-01T10:10:00Z").back(), "f0600");  // 601 in it: 600 oldest
}

TEST_F(FramesWindow, FailuresNameTheirStep) {
  add("bad", "2026-03-01T10:00:00Z");
  {
    auto guard = db->connection.lock();
    ASSERT_TRUE(guard->exec("UPDATE screen_frames SET width = 'wide'"));
  }
  auto unreadable = frames_in_window(*db, "2026", "2027");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().message.starts_with("collect frames_in_window: ")) << unreadable.error().message;

  {
    auto guard = db->connection.lock();
    ASSERT_TRUE(guard->exec("DROP TABLE screen_frames"));
  }
  auto missing = frames_in_window(*db, "2026", "2027");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "prepare frames_in_window: no such table: screen_frames");

  db->connection.lock().poison();
  auto poisoned = frames_in_window(*db, "2026", "2027");
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().message, "frames.db lock poisoned: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vantlecor::screenshots
