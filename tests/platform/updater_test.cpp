// Update signatures made by minisign, dates, versions, the signed version, the download into a
// temporary file and the atomic install of an image.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "base/text.h"
#include "platform/update_signature.h"
#include "platform/updater.h"
#include "support/files.h"
#include "support/loopback_server.h"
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

// An image in a temporary folder, an artefact served on the loopback and an updater for both.
class UpdaterDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(image, "old image");
    serve("new image");
  }
  void serve(const std::string& bytes) {
    server.handle("GET", "/artefact", [bytes](const httplib::Request&, httplib::Response& res) {
      res.set_content(bytes, "application/octet-stream");
    });
  }
  std::shared_ptr<Updater> updater(std::optional<std::filesystem::path> at, std::uint64_t cap = kMaxUpdateBytes) {
    auto made = Updater::create({.endpoint = server.url("/latest.json"),
                                 .public_key = signer.public_key_base64(),
                                 .current_version = "1.9.6",
                                 .image = at,
                                 .arguments = {"--minimized", "two words"},
                                 .restart =
                                     [this](const std::filesystem::path& p, const std::vector<std::string>& a) {
                                       restarted_image = p;
                                       restarted_with = a;
                                     },
                                 .max_download_bytes = cap});
    EXPECT_TRUE(made) << made.error().message;
    return *made;
  }
  UpdateRelease release(const std::string& version, const std::string& signed_bytes, const std::string& comment) {
    return {.version = version,
            .url = server.url("/artefact"),
            .signature = test::base64_of(signer.sign(signed_bytes, false, comment))};
  }
  std::size_t files_in_folder() const { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); }
  std::size_t artefact_requests() const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == "/artefact";
    return n;
  }

  test::MinisignSigner signer;
  test::LoopbackServer server;
  test::TempDir dir;
  std::filesystem::path image = dir.path() / "Vantlecor.AppImage";
  std::filesystem::path restarted_image;
  std::vector<std::string> restarted_with;
};

TEST_F(UpdaterDownload, InstallReplacesTheImageAtomicallyAndOnlyAnImage) {
  struct stat before {};
  ASSERT_EQ(::stat(image.c_str(), &before), 0);
  auto up = updater(image);
  const auto rel = release("9.0.0", "new image", "timestamp:1 file:Vantlecor.AppImage version:9.0.0");
  std::vector<unsigned> modes;  // of the temporary file while the body arrives
  auto file = up->download(rel,
                           [&](std::size_t, std::optional<std::uint64_t>) {
                             for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                               struct stat st {};
                               if (entry.path() != image && ::stat(entry.path().c_str(), &st) == 0)
                                 modes.push_back(st.st_mode & 0777);
                             }
                           },
                           {});
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(modes, std::vector<unsigned>{0600u});
  ASSERT_TRUE(up->install(rel, *file));
  EXPECT_EQ(test::read_file(image), "new image");
  struct stat after {};
  ASSERT_EQ(::stat(image.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed over the old, not rewritten in place
  EXPECT_EQ(after.st_mode & 0777, 0755u);
  EXPECT_EQ(files_in_folder(), 1u);  // no temporary left
  ASSERT_TRUE(up->restart());
  EXPECT_EQ(restarted_image, image);
  EXPECT_EQ(restarted_with, (std::vector<std::string>{"--minimized", "two words"}));

  auto package = updater(std::nullopt);
  auto packaged_file = package->download(rel, {}, {});
  ASSERT_TRUE(packaged_file) << packaged_file.error().message;
  const auto temp = packaged_file->path();
  auto refused = package->install(rel, *packaged_file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "this copy is not a self-updating image; install 9.0.0 through the package it came from");
  packaged_file = DownloadedUpdate();
  EXPECT_FALSE(std::filesystem::exists(temp));
}

// The manifest is not signed: the version the update installs is the one its signature's
// trusted comment names, which must be the announced one and newer than this copy.
TEST_F(UpdaterDownload, AnOlderSignedImageUnderANewerNumberIsRefusedUnread) {
  struct Case {
    std::string comment;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"timestamp:1 file:Vantlecor.AppImage version:1.2.0",
       "the signature's trusted comment names version 1.2.0, not the announced 9.0.0; the update is refused"},
      {"timestamp:1 file:Vantlecor.AppImage",
       "the signature's trusted comment names no version (version:9.0.0); the update is refused"},
      {"version:", "the signature's trusted comment names no version (version:9.0.0); the update is refused"},
      {"version:9.0.0.1",
       "the signature's trusted comment names version 9.0.0.1, not the announced 9.0.0; the "
       "update is refused"},
  };
  auto up = updater(image);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    bool ready = false;
    auto file = up->download(release("9.0.0", "new image", c.comment), {}, [&] { ready = true; });
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, c.error);
    EXPECT_FALSE(ready);
  }
  // Signed and announced alike, but not newer than this copy.
  auto same = up->download(release("1.9.6", "new image", "version:1.9.6"), {}, {});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message,
            "the signature's version 1.9.6 is not newer than this copy's 1.9.6; the update is refused");
  EXPECT_EQ(artefact_requests(), 0u);
  EXPECT_EQ(test::read_file(image), "old image");
  EXPECT_EQ(files_in_folder(), 1u);
  // A forged comment under a real signature fails its own signature check.
  std::string forged = signer.sign("new image", false, "version:1.2.0");
  forged.replace(forged.find("version:1.2.0"), 13, "version:9.0.0");
  UpdateRelease rel = release("9.0.0", "new image", "version:9.0.0");
  rel.signature = test::base64_of(forged);
  EXPECT_EQ(up->download(rel, {}, {}).error().message, "trusted comment signature verification failed");
}

TEST_F(UpdaterDownload, ReadyComesOnlyAfterTheSignatureIsVerified) {
  auto up = updater(image);
  std::vector<std::string> steps;
  auto file = up->download(
      release("9.0.0", "another image", "version:9.0.0"),
      [&](std::size_t, std::optional<std::uint64_t>) { steps.emplace_back("chunk"); },
      [&] { steps.emplace_back("ready"); });
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().message.find("signature"), std::string::npos) << file.error().message;
  EXPECT_EQ(steps, std::vector<std::string>{"chunk"});
  EXPECT_EQ(files_in_folder(), 1u);  // the temporary went with the failure
}

TEST_F(UpdaterDownload, AnArtefactPastTheCapIsRefused) {
  const std::string big(5000, 'b');
  auto up = updater(image, 4096);
  const auto rel = release("9.0.0", big, "version:9.0.0");
  std::uint64_t read = 0;
  auto count = [&](std::size_t n, std::optional<std::uint64_t>) { read += n; };
  serve(big);  // with its length: refused on the head, before any of the body is taken
  auto announced = up->download(rel, count, {});
  ASSERT_FALSE(announced);
  EXPECT_EQ(announced.error().message, "the update is 5000 bytes, more than the 4096 an update may have");
  EXPECT_EQ(read, 0u);
  server.handle("GET", "/artefact", [big](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [big](std::size_t offset, httplib::DataSink& sink) {
      if (offset < big.size()) {
        sink.write(big.data() + offset, std::min<std::size_t>(1000, big.size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  auto unannounced = up->download(rel, count, {});
  ASSERT_FALSE(unannounced);
  EXPECT_EQ(unannounced.error().message, "the update is more than the 4096 bytes an update may have");
  EXPECT_LE(read, 4096u);
  EXPECT_EQ(files_in_folder(), 1u);
  EXPECT_EQ(test::read_file(image), "old image");
}

TEST_F(UpdaterDownload, ACheckRemovesWhatACrashedDownloadLeftButNotOneUnderWay) {
  server.handle("GET", "/latest.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"1.0.0"})", "application/json");
  });
  const auto crashed = dir.path() / ".Vantlecor.AppImage.update-0123456789abcdef";
  const auto under_way = dir.path() / ".Vantlecor.AppImage.update-fedcba9876543210";
  const auto other = dir.path() / ".other.AppImage.update-0123456789abcdef";
  for (const auto& p : {crashed, under_way, other}) test::write_file(p, "part of an image");
  const int held = ::open(under_way.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto checked = updater(image)->check();
  ASSERT_TRUE(checked) << checked.error().message;
  EXPECT_FALSE(std::filesystem::exists(crashed));
  EXPECT_TRUE(std::filesystem::exists(under_way));
  EXPECT_TRUE(std::filesystem::exists(other));
  ::close(held);
  ASSERT_TRUE(updater(image)->check());
  EXPECT_FALSE(std::filesystem::exists(under_way));
}

TEST(UpdateSignature, TheSignedVersionIsTheTrustedCommentsVersionField) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"timestamp:1 file:a version:1.10.0", "1.10.0"},
      {"version:2.0.0-rc.1\tfile:a", "2.0.0-rc.1"},
      {"timestamp:1 file:a", std::nullopt},
      {"myversion:1.0.0", std::nullopt},
      {"version: 1.0.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [comment, version] : cases) EXPECT_EQ(signed_release_version(comment), version) << comment;
}

}  // namespace
}  // namespace vantlecor::platform
