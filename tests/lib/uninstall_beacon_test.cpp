#include "lib/uninstall_beacon.h"

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/temp_dir.h"

namespace vantlecor::lib {
namespace {

namespace fs = std::filesystem;

class UninstallBeacon : public ::testing::Test {
 protected:
  UninstallBeaconSources sources(std::string id, fs::path root) {
    return {.device_id = [id]() -> base::Result<std::string> { return id; },
            .data_root = [root]() -> base::Result<fs::path> { return root; }};
  }
  test::TempDir dir;
};

TEST_F(UninstallBeacon, FourLinesWithTheDeviceIdAndTheBuiltInAddressPrivateAndRewrittenIdentically) {
  const fs::path root = dir.path() / "first start" / "VantlecorDesktop";  // not there yet
  ASSERT_TRUE(write_uninstall_beacon(sources("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", root)));
  const fs::path file = root / "uninstall-beacon.json";
  const std::string expected =
      "{\n  \"device_id\": \"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b\",\n  \"api_base\": \"https://api.vantlecor.app\"\n}";
  EXPECT_EQ(test::read_file(file), expected);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A wider file left by an older start is narrowed again; the bytes stay the same.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(write_uninstall_beacon(sources("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", root)));
  EXPECT_EQ(test::read_file(file), expected);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UninstallBeacon, TextsAreEscapedAsJsonRequires) {
  EXPECT_EQ(uninstall_beacon_text("a\"b\\c\n").value(),
            "{\n  \"device_id\": \"a\\\"b\\\\c\\n\",\n  \"api_base\": \"https://api.vantlecor.app\"\n}");
  auto bad = uninstall_beacon_text("\xff");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "failed to serialize uninstall beacon");
}

TEST_F(UninstallBeacon, EachFailingStepNamesItself) {
  const fs::path blocker = dir.path() / "plain-file";
  test::write_file(blocker, "x");
  const fs::path read_only = dir.path() / "ro";
  fs::create_directories(read_only);
  test::write_file(read_only / "uninstall-beacon.json", "kept");
  fs::permissions(read_only / "uninstall-beacon.json", fs::perms::owner_read);
  const fs::path occupied = dir.path() / "occupied";
  fs::create_directories(occupied / "uninstall-beacon.json");

  struct Case {
    const char* name;
    UninstallBeaconSources sources;
    std::string message;
  };
  const Case cases[] = {
      {"no device id",
       {.device_id = []() -> base::Result<std::string> {
          return base::fail("failed to open keyring entry for device id");
        },
        .data_root = [&]() -> base::Result<fs::path> { return dir.path(); }},
       "device id unavailable for uninstall beacon"},
      {"no data root",
       {.device_id = []() -> base::Result<std::string> { return std::string("id"); },
        .data_root = []() -> base::Result<fs::path> { return base::fail("no home folder"); }},
       "no home folder"},
      {"root under a file", sources("id", blocker / "root"),
       "failed to create app data dir at " + (blocker / "root").string()},
      {"read-only beacon", sources("id", read_only),
       "failed to write uninstall beacon at " + (read_only / "uninstall-beacon.json").string()},
      {"a folder in its place", sources("id", occupied),
       "failed to write uninstall beacon at " + (occupied / "uninstall-beacon.json").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto written = write_uninstall_beacon(c.sources);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, c.message);
  }
  EXPECT_EQ(test::read_file(read_only / "uninstall-beacon.json"), "kept");
}

}  // namespace
}  // namespace vantlecor::lib
