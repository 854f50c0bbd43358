// Update signatures made by minisign, dates, versions and the atomic install of an image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "base/text.h"
#include "platform/update_signature.h"
#include "platform/updater.h"
#include "support/files.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"

namespace vantlecor::platform {
namespace {

TEST(UpdateSignature, BothFormsVerifyAndEveryFailureSaysSignature) {
  test::MinisignSigner signer, stranger;
  auto key = parse_update_public_key(signer.public_key_base64());
  ASSERT_TRUE(key) << key.error().message;
  const std::string bytes = "#!/bin/sh\necho new\n";
  const std::string prehashed = signer.sign(bytes), legacy = signer.sign(bytes, true);
  EXPECT_TRUE(verify_update_signature(*key, prehashed, bytes));
  EXPECT_TRUE(verify_update_signature(*key, test::base64_of(legacy), bytes));

  std::string forged_comment = prehashed;
  forged_comment.replace(forged_comment.find("timestamp:1"), 11, "timestamp:2");
  const std::vector<std::pair<std::string, base::Status>> failures = {
      {"tampered bytes", verify_update_signature(*key, prehashed, bytes + " ")},
      {"tampered bytes, plain form", verify_update_signature(*key, legacy, "x" + bytes)},
      {"another key", verify_update_signature(*key, stranger.sign(bytes), bytes)},
      {"a forged trusted comment", verify_update_signature(*key, forged_comment, bytes)},
      {"not a signature file", verify_update_signature(*key, "bm90IGEgc2lnbmF0dXJl", bytes)},
  };
  for (const auto& [label, status] : failures) {
    SCOPED_TRACE(label);
    ASSERT_FALSE(status);
    EXPECT_NE(base::ascii_lower(status.error().message).find("signature"), std::string::npos) << status.error().message;
  }
  EXPECT_FALSE(parse_update_public_key("not a key"));
}

TEST(UpdateDates, PublicationDatesAreWrittenAsRfc3339) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"2025-01-02T04:05:03Z", "2025-01-02T04:05:03Z"},
      {"2025-01-02T04:05:03.5+02:00", "2025-01-02T04:05:03.5+02:00"},
      {"2025-01-02t04:05:03.500000000z", "2025-01-02T04:05:03.5Z"},
      {"2025-01-02 04:05:03.000-05:30", "2025-01-02T04:05:03-05:30"},
      {"2025-01-02T04:05:03.123456789123+00:00", "2025-01-02T04:05:03.123456789Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2025-01-02T04:05:03", std::nullopt},
      {"2025-01-02", std::nullopt},
      {"2025-01-02T24:00:00Z", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto at = parse_published_at(text);
    ASSERT_EQ(at.has_value(), expected.has_value());
    if (at) {
      EXPECT_EQ(rfc3339_text(*at), *expected);
    }
  }
  EXPECT_EQ(rfc3339_text({.year = 10000}), std::nullopt);
  EXPECT_EQ(rfc3339_text({.year = 2025, .offset_seconds = 3601}), std::nullopt);
}

TEST(UpdateVersions, AnUpdateIsAGreaterSemanticVersion) {
  EXPECT_GT(*compare_versions("1.10.0", "1.9.6"), 0);
  EXPECT_EQ(*compare_versions("v1.9.6", "1.9.6+build.7"), 0);
  EXPECT_LT(*compare_versions("2.0.0-rc.1", "2.0.0"), 0);
  EXPECT_LT(*compare_versions("2.0.0-alpha", "2.0.0-alpha.1"), 0);
  EXPECT_LT(*compare_versions("2.0.0-alpha.2", "2.0.0-alpha.10"), 0);
  EXPECT_LT(*compare_versions("2.0.0-9", "2.0.0-alpha"), 0);
  EXPECT_EQ(compare_versions("1.9", "1.9.6"), std::nullopt);
  EXPECT_EQ(compare_versions("01.9.6", "1.9.6"), std::nullopt);
}

TEST(Updater, ConfigurationRules) {
  test::MinisignSigner signer;
  auto missing = Updater::create({.endpoint = "https://example.org/desktop/latest.json"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "updater: no update signing key is configured");
  auto plain =
      Updater::create({.endpoint = "http://example.org/latest.json", .public_key = signer.public_key_base64()});
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "updater: update address must use HTTPS: http://example.org/latest.json");
  EXPECT_TRUE(
      Updater::create({.endpoint = "http://127.0.0.1:9/latest.json", .public_key = signer.public_key_base64()}));
  EXPECT_TRUE(
      Updater::create({.endpoint = "http://localhost:9/latest.json", .public_key = signer.public_key_base64()}));

  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  auto built = updater_config_from_environment(
      env({{"VANTLECOR_UPDATE_ENDPOINT", "http://127.0.0.1:1/x"}, {"VANTLECOR_UPDATE_PUBKEY", "k"}}), {"--a"});
  EXPECT_EQ(built.endpoint, "https://vantlecor.app/desktop/latest.json");  // no development mode: ignored
  EXPECT_EQ(built.public_key, "");
  EXPECT_EQ(built.image, std::nullopt);
  auto dev = updater_config_from_environment(env({{"VANTLECOR_DEV_COMMANDS", "1"},
                                                  {"VANTLECOR_UPDATE_ENDPOINT", "http://127.0.0.1:1/x"},
                                                  {"VANTLECOR_UPDATE_PUBKEY", "k"},
                                                  {"APPIMAGE", "/opt/app.AppImage"}}),
                                             {"--a"});
  EXPECT_EQ(dev.endpoint, "http://127.0.0.1:1/x");
  EXPECT_EQ(dev.public_key, "k");
  EXPECT_EQ(dev.image, std::filesystem::path("/opt/app.AppImage"));
  EXPECT_EQ(dev.arguments, std::vector<std::string>{"--a"});
}

TEST(Updater, InstallReplacesTheImageAtomicallyAndOnlyAnImage) {
  test::MinisignSigner signer;
  test::TempDir dir;
  const auto image = dir.path() / "Vantlecor.AppImage";
  test::write_file(image, "old image");
  struct stat before {};
  ASSERT_EQ(::stat(image.c_str(), &before), 0);
  std::vector<std::string> restarted_with;
  std::filesystem::path restarted_image;
  auto updater = Updater::create({.endpoint = "http://127.0.0.1:9/latest.json",
                                  .public_key = signer.public_key_base64(),
                                  .image = image,
                                  .arguments = {"--minimized", "two words"},
                                  .restart = [&](const std::filesystem::path& p, const std::vector<std::string>& a) {
                                    restarted_image = p;
                                    restarted_with = a;
                                  }});
  ASSERT_TRUE(updater);
  ASSERT_TRUE((*updater)->install({.version = "9.0.0"}, "new image"));
  EXPECT_EQ(test::read_file(image), "new image");
  struct stat after {};
  ASSERT_EQ(::stat(image.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old, not rewritten in place
  EXPECT_EQ(after.st_mode & 0777, 0755u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
  ASSERT_TRUE((*updater)->restart());
  EXPECT_EQ(restarted_image, image);
  EXPECT_EQ(restarted_with, (std::vector<std::string>{"--minimized", "two words"}));

  auto package =
      Updater::create({.endpoint = "http://127.0.0.1:9/latest.json", .public_key = signer.public_key_base64()});
  ASSERT_TRUE(package);
  auto refused = (*package)->install({.version = "9.0.0"}, "new image");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "this copy is not a self-updating image; install 9.0.0 through the package it came from");
}

}  // namespace
}  // namespace vantlecor::platform
