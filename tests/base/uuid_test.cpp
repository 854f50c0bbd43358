#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace vantlecor::base {
namespace {

using namespace std::chrono_literals;

TEST(Uuid, ShapeVersionAndVariant) {
  struct Case {
    std::string id;
    char version;
  };
  for (const Case& c : {Case{uuid_v4(), '4'}, Case{uuid_v7(), '7'}}) {
    EXPECT_TRUE(is_uuid(c.id)) << c.id;
    EXPECT_EQ(c.id.find_first_of("ABCDEF"), std::string::npos) << c.id;
    EXPECT_EQ(c.id[14], c.version) << c.id;
    EXPECT_NE(std::string("89ab").find(c.id[19]), std::string::npos) << c.id;
  }
  EXPECT_NE(uuid_v4(), uuid_v4());
  for (const char* bad : {"", "0190f5a2-7c1e-7a3b-9c4d-5e6f708192a", "0190f5a2x7c1e-7a3b-9c4d-5e6f708192a3",
                          "0190f5a2-7c1e-7a3b-9c4d-5e6f708192g3"}) {
    EXPECT_FALSE(is_uuid(bad)) << bad;
  }
  EXPECT_TRUE(is_uuid("0190F5A2-7C1E-7A3B-9C4D-5E6F708192A3"));
}

// The millisecond stamp in the first 48 bits.
std::uint64_t stamp_ms(const std::string& id) { return std::stoull(id.substr(0, 8) + id.substr(9, 4), nullptr, 16); }

TEST(Uuid, V7CarriesTheMillisecondTime) {
  // Start an hour past the newest id made so far in this process, so the clock's time is used.
  ManualClock epoch(SystemTime{});
  const auto newest = std::chrono::milliseconds(stamp_ms(uuid_v7(epoch)));
  ManualClock clock(SystemTime(newest + 1h + 123ms));
  EXPECT_EQ(stamp_ms(uuid_v7(clock)), static_cast<std::uint64_t>((newest + 1h + 123ms).count()));
}

TEST(Uuid, V7StrictlyIncreasesInOneMillisecondAndWhenTheClockStepsBack) {
  ManualClock clock(SystemTime(2'000'000'000'000ms));
  std::string last = uuid_v7(clock);
  for (int i = 0; i < 10000; ++i) {  // far more than one millisecond's counter range
    if (i == 5000) clock.set(clock.now() - 1h);
    const std::string next = uuid_v7(clock);
    ASSERT_GT(next, last) << "at " << i;
    last = next;
  }
}

}  // namespace
}  // namespace vantlecor::base
