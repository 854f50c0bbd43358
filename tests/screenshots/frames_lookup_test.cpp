// The timeline scan and the lookups behind the frame commands, on a real frames.db: bucket
// widths, counts and representatives (nearest the middle, the earlier on a tie), the edges of
// the window, the application filter folding Unicode on both sides, and the thumbnail rows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "screenshots/db.h"
#include "screenshots/frames_lookup.h"
#include "screenshots/frames_rows.h"
#include "support/temp_dir.h"

namespace vantlecor::screenshots {
namespace {

namespace fs = std::filesystem;

class FramesLookup : public ::testing::Test {
 protected:
  void SetUp() override { db = frames_db_open(dir.path() / "frames.db", Key32{}).value(); }
  void add(const std::string& id, const std::string& at, std::optional<std::string> app = "Code.exe",
           std::optional<std::string> thumb = std::nullopt) {
    ASSERT_TRUE(insert_screen_frame(*db, {.id = id,
                                          .captured_at = at,
                                          .app_name = std::move(app),
                                          .width = 1920,
                                          .height = 1080,
                                          .rel_path = "frames/" + id + ".jpe",
                                          .bytes = 40,
                                          .thumb = std::move(thumb),
                                          .text_captured_at = "t-" + id}));
  }
  std::vector<FrameBucket> buckets(std::string_view since, std::string_view until, std::uint32_t n,
                                   std::optional<std::string> app = std::nullopt) {
    auto out = frame_buckets(*db, since, until, n, app);
    EXPECT_TRUE(out) << out.error().chain();
    return out.value_or(std::vector<FrameBucket>{});
  }

  vantlecor::test::TempDir dir;
  std::shared_ptr<FramesDb> db;
};

TEST_F(FramesLookup, BucketsCountTheirFramesAndPickTheOneNearestTheMiddle) {
  add("a", "2024-05-01T10:03:10+00:00");
  add("b", "2024-05-01T10:03:40+00:00");
  add("c", "2024-05-01T10:07:20+00:00");
  add("d", "2024-05-01T10:07:40+00:00");  // 10000 ms from the middle, like c: c wins
  add("e", "2024-05-01T10:10:00+00:00");  // exactly at until: the last bucket
  add("f", "2024-05-01T10:10:00.001+00:00");
  const auto b = buckets(normalize_instant("2024-05-01T12:00:00+02:00"), "2024-05-01T10:10:00+00:00", 10);
  ASSERT_EQ(b.size(), 10u);
  EXPECT_EQ(b[0].start, "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(b[3], (FrameBucket{"2024-05-01T10:03:00+00:00", "2024-05-01T10:04:00+00:00", "b",
                               "2024-05-01T10:03:40+00:00", 2}));
  EXPECT_EQ(b[7].rep_id, "c");
  EXPECT_EQ(b[7].count, 2u);
  EXPECT_EQ(b[9].rep_id, "e");
  EXPECT_EQ(b[9].count, 1u);
  EXPECT_EQ(b[9].end, "2024-05-01T10:10:00+00:00");
  for (std::size_t i = 0; i + 1 < b.size(); ++i) EXPECT_EQ(b[i].end, b[i + 1].start);
  EXPECT_EQ(b[0],
            (FrameBucket{"2024-05-01T10:00:00+00:00", "2024-05-01T10:01:00+00:00", std::nullopt, std::nullopt, 0}));
}

TEST_F(FramesLookup, TheWindowEdgesAndCountsOfTheScan) {
  add("a", "2024-05-01T10:00:00.002+00:00");
  EXPECT_TRUE(buckets("2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00+00:00", 8).empty());
  EXPECT_TRUE(buckets("2024-05-01T11:00:00+00:00", "2024-05-01T10:00:00+00:00", 8).empty());
  EXPECT_EQ(buckets("2024-05-01T10:00:00+00:00", "2024-05-01T11:00:00+00:00", 0).size(), 1u);
  EXPECT_EQ(buckets("2024-05-01T10:00:00+00:00", "2024-05-01T11:00:00+00:00", 5000).size(), 1000u);
  // Shorter than one millisecond per bucket: 1 ms each, the later ones past until.
  const auto tiny = buckets("2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00.003+00:00", 8);
  ASSERT_EQ(tiny.size(), 8u);
  EXPECT_EQ(tiny[2].rep_id, "a");
  EXPECT_EQ(tiny[7].end, "2024-05-01T10:00:00.008+00:00");

  auto bad = frame_buckets(*db, "noon", "also bad", 8, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().chain().starts_with("invalid RFC3339 instant: noon: ")) << bad.error().chain();
}

TEST_F(FramesLookup, TheApplicationFilterFoldsUnicodeOnBothSides) {
  add("a", "2024-05-01T10:01:00+00:00", "Code.exe");
  add("b", "2024-05-01T10:02:00+00:00", "ÉDITEUR Pro");
  add("c", "2024-05-01T10:03:00+00:00", std::nullopt);
  add("d", "2024-05-01T10:04:00+00:00", "Text Editor");
  struct Case {
    std::optional<std::string> app;
    std::uint64_t count;
  };
  const Case cases[] = {{std::nullopt, 4}, {"", 4},     {"CODE", 1}, {"code", 1},
                        {"éditeur", 1},    {"ÉDIT", 1}, {"EDIT", 1}, {" ", 2}};
  for (const Case& c : cases) {
    std::uint64_t total = 0;
    for (const auto& b : buckets("2024-05-01T10:00:00+00:00", "2024-05-01T11:00:00+00:00", 8, c.app)) total += b.count;
    EXPECT_EQ(total, c.count) << c.app.value_or("<none>");
  }
  auto near = nearest_frame_candidates(*db, "2024-05-01T10:02:30+00:00", std::string("éditeur"));
  ASSERT_TRUE(near) << near.error().chain();
  ASSERT_EQ(near->size(), 1u);
  EXPECT_EQ((*near)[0].id, "b");
  near = nearest_frame_candidates(*db, "2024-05-01T10:02:30+00:00", std::nullopt);
  ASSERT_EQ(near->size(), 2u);
  EXPECT_EQ((*near)[0].id, "c");  // after first, then before
  EXPECT_EQ((*near)[1].id, "b");
}

TEST_F(FramesLookup, ThumbRowsFollowTheIdsAndSkipMissingOnes) {
  add("a", "2024-05-01T10:01:00+00:00", "A", std::string("\x01\x02", 2));
  add("b", "2024-05-01T10:02:00+00:00", std::nullopt);
  const std::vector<std::string> ids{"b", "gone", "a"};
  auto rows = thumbs_for_ids(*db, ids);
  ASSERT_TRUE(rows) << rows.error().chain();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, "b");
  EXPECT_FALSE((*rows)[0].thumb);
  EXPECT_EQ((*rows)[1].thumb, std::string("\x01\x02", 2));

  auto exact = exact_pair_frame(*db, "t-a");
  ASSERT_TRUE(exact && *exact);
  EXPECT_EQ((*exact)->id, "a");
  EXPECT_FALSE(*frame_by_id(*db, "gone"));
  EXPECT_EQ((*frame_by_id(*db, "b"))->captured_at, "2024-05-01T10:02:00+00:00");

  db->connection.lock().poison();
  const std::string poisoned = "frames.db lock poisoned: poisoned lock: another task failed inside";
  EXPECT_EQ(thumbs_for_ids(*db, ids).error().chain(), poisoned);
  EXPECT_TRUE(thumbs_for_ids(*db, std::vector<std::string>{}));  // no ids: no lock taken
  EXPECT_EQ(frame_by_id(*db, "a").error().chain(), poisoned);
  EXPECT_EQ(frame_buckets(*db, "2024-05-01T10:00:00Z", "2024-05-01T11:00:00Z", 8, std::nullopt).error().chain(),
            poisoned);
}

}  // namespace
}  // namespace vantlecor::screenshots
