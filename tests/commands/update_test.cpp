// The update commands against manifests and artefacts served on the loopback, with keys and
// signatures made by minisign.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "platform/updater.h"
#include "shell/headless_shell.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"

namespace vantlecor::commands {
namespace {

constexpr std::string_view kUpdateLogTarget = "vantlecor_desktop_lib::commands::update";

// Every event pushed to the one window, in order.
struct UpdatePages final : shell::PageHost {
  std::string open_page(std::string_view label, std::string_view) override { return std::string(label); }
  void close_page(std::string_view) override {}
  void push_event(std::string_view, std::string_view event, const std::string& payload) override {
    std::lock_guard lock(mu);
    events.emplace_back(std::string(event), *base::parse_json(payload));
  }
  std::vector<std::pair<std::string, Json>> taken() {
    std::lock_guard lock(mu);
    return std::exchange(events, {});
  }
  std::mutex mu;
  std::vector<std::pair<std::string, Json>> events;
};

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell.create_window({.label = "main", .url = "/index.html"}));
    state->manage(std::shared_ptr<platform::Shell>(&shell, [](platform::Shell*) {}));
    state->manage(std::make_shared<platform::UpdaterProvider>(platform::UpdaterProvider{[this] {
      return platform::Updater::create(
          {.endpoint = server.url("/desktop/latest.json"),
           .public_key = signer.public_key_base64(),
           .current_version = "1.9.6",
           .image = image,
           .arguments = {"--minimized", "two words"},
           .restart = [this](const std::filesystem::path& p, const std::vector<std::string>& a) {
             restarts.emplace_back(p, a);
           }});
    }}));
    test::write_file(dir.path() / "app.AppImage", "old image");
  }
  base::Result<Json> call(std::string_view name) {
    auto table = build_command_table();
    EXPECT_TRUE(table) << table.error().message;
    Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)), state);
    return dispatcher.call(std::string(name), Json::object());
  }
  // Publishes `manifest` and serves `artefact` at /artefact (with its length unless `chunked`).
  void publish(Json manifest) {
    server.handle("GET", "/desktop/latest.json", [manifest](const httplib::Request&, httplib::Response& res) {
      res.set_content(manifest.dump(), "application/json");
    });
  }
  Json release(const std::string& version, const std::string& signature) {
    return Json{{"version", version},
                {"notes", "Faster search."},
                {"pub_date", "2025-01-02T04:05:03.5+02:00"},
                {"platforms",
                 {{"linux-x86_64", {{"url", server.url("/artefact")}, {"signature", test::base64_of(signature)}}}}}};
  }
  // A signature of `bytes` whose trusted comment names the release `version`.
  std::string signed_as(const std::string& bytes, const std::string& version, bool legacy = false) {
    return signer.sign(bytes, legacy, "timestamp:1 file:artefact version:" + version);
  }
  void serve_artefact(const std::string& bytes, bool chunked = false) {
    server.handle("GET", "/artefact", [bytes, chunked](const httplib::Request&, httplib::Response& res) {
      if (!chunked) {
        res.set_content(bytes, "application/octet-stream");
        return;
      }
      res.set_chunked_content_provider(
          "application/octet-stream", [bytes](std::size_t offset, httplib::DataSink& sink) {
            if (offset < bytes.size()) {
              sink.write(bytes.data() + offset, std::min<std::size_t>(4096, bytes.size() - offset));
            } else {
              sink.done();
            }
            return true;
          });
    });
  }
  std::string error_of(std::string_view name) {
    auto answer = call(name);
    EXPECT_FALSE(answer);
    return answer ? std::string() : answer.error().message;
  }

  test::LogCapture logs;
  test::LoopbackServer server;
  test::MinisignSigner signer;
  test::TempDir dir;
  std::optional<std::filesystem::path> image = dir.path() / "app.AppImage";
  std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> restarts;
  UpdatePages pages;
  shell::HeadlessShell shell{pages};
  std::shared_ptr<base::StateStore> state = std::make_shared<base::StateStore>();
};

TEST_F(UpdateCommands, NoNewerVersionIsNoUpdate) {
  for (const std::string version : {"1.9.6", "1.9.5", "1.9.6-rc.1"}) {
    publish(release(version, "unused"));
    EXPECT_EQ(*call("update_check"),
              (Json{{"available", false}, {"version", nullptr}, {"notes", nullptr}, {"pub_date", nullptr}}));
    EXPECT_EQ(error_of("update_download_and_install"), "No update available.");
  }
  EXPECT_TRUE(logs.messages(kUpdateLogTarget).empty());
}

TEST_F(UpdateCommands, ANewerVersionIsDescribed) {
  publish(release("1.10.0", "unused"));
  EXPECT_EQ(*call("update_check"), (Json{{"available", true},
                                         {"version", "1.10.0"},
                                         {"notes", "Faster search."},
                                         {"pub_date", "2025-01-02T04:05:03.5+02:00"}}));
  Json bare = release("2.0.0", "unused");
  bare.erase("notes");
  bare.erase("pub_date");
  publish(bare);
  EXPECT_EQ(*call("update_check"),
            (Json{{"available", true}, {"version", "2.0.0"}, {"notes", nullptr}, {"pub_date", nullptr}}));
}

TEST_F(UpdateCommands, CheckFailuresArePrefixedAndLogged) {
  struct Case {
    std::string label;
    std::function<void()> serve;
    std::string contains;
  };
  const std::vector<Case> cases = {
      {"server error",
       [&] {
         server.handle("GET", "/desktop/latest.json",
                       [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
       },
       "the update manifest answered HTTP 500"},
      {"not JSON", [&] { publish(Json("<html>")); }, "the update manifest is not a JSON object"},
      {"no release for this platform",
       [&] {
         publish(Json{{"version", "3.0.0"}, {"platforms", Json::object()}});
       },
       "the update manifest has no release for linux-x86_64"},
      {"a date of another form",
       [&] {
         Json m = release("3.0.0", "x");
         m["pub_date"] = "2 January 2025";
         publish(m);
       },
       "pub_date is not an RFC 3339 date-time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.serve();
    const std::string checked = error_of("update_check");
    EXPECT_TRUE(checked.starts_with("check: ")) << checked;
    EXPECT_NE(checked.find(c.contains), std::string::npos) << checked;
    EXPECT_TRUE(error_of("update_download_and_install").starts_with("check: "));
  }
  const auto events = logs.events();
  EXPECT_EQ(logs.count("update_check failed"), 4);
  EXPECT_EQ(logs.count("update check (pre-download) failed"), 4);
  for (const auto& e : events) {
    if (e.target != kUpdateLogTarget) continue;
    EXPECT_EQ(e.level, log::Level::Error);
    EXPECT_TRUE(e.fields.contains("error"));
  }
}

TEST_F(UpdateCommands, ADownloadReportsProgressThenInstallsAndRestarts) {
  const std::string artefact(300'000, 'x');
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "no length" : "with length");
    test::write_file(*image, "old image");
    publish(release("1.10.0", signed_as(artefact, "1.10.0", chunked)));  // both signature forms
    serve_artefact(artefact, chunked);
    auto answer = call("update_download_and_install");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(test::read_file(*image), artefact);

    const auto events = pages.taken();
    ASSERT_GE(events.size(), 2u);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].first, "update:progress");
      const std::uint64_t downloaded = events[i].second.at("downloaded").get<std::uint64_t>();
      EXPECT_GT(downloaded, last);
      last = downloaded;
      EXPECT_EQ(events[i].second.at("total"), chunked ? Json(nullptr) : Json(artefact.size()));
    }
    EXPECT_EQ(last, artefact.size());
    EXPECT_EQ(events.back(), (std::pair<std::string, Json>{"update:ready", nullptr}));
  }
  ASSERT_EQ(restarts.size(), 2u);
  EXPECT_EQ(restarts[0].first, *image);
  EXPECT_EQ(restarts[0].second, (std::vector<std::string>{"--minimized", "two words"}));
  EXPECT_TRUE(logs.messages(kUpdateLogTarget).empty());
}

// "update:ready" is emitted only once the signature holds: a mismatch after the body has
// arrived has progress but no ready.
TEST_F(UpdateCommands, ABadSignatureInstallsNothingAndIsNeverReady) {
  const std::string artefact = "#!/bin/sh\necho new\n";
  publish(release("1.10.0", signed_as("#!/bin/sh\necho other\n", "1.10.0")));
  serve_artefact(artefact);
  const std::string error = error_of("update_download_and_install");
  EXPECT_TRUE(error.starts_with("signature: ")) << error;
  const auto events = pages.taken();
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e.first, "update:progress");
  EXPECT_EQ(test::read_file(*image), "old image");
  EXPECT_TRUE(restarts.empty());
  auto line =
      logs.find("update signature verification failed \u2014 published artifact does not match latest.json signature");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->level, log::Level::Error);
}

// The manifest announces 1.10.0 and points at an image the key signed as 1.9.0: refused before
// the image is fetched, and this copy stays.
TEST_F(UpdateCommands, AnOlderSignedImageAnnouncedAsNewerIsRefused) {
  const std::string artefact = "#!/bin/sh\necho old release\n";
  publish(release("1.10.0", signed_as(artefact, "1.9.0")));
  serve_artefact(artefact);
  EXPECT_EQ(error_of("update_download_and_install"),
            "signature: the signature's trusted comment names version 1.9.0, not the announced 1.10.0; the update "
            "is refused");
  EXPECT_TRUE(pages.taken().empty());
  EXPECT_EQ(test::read_file(*image), "old image");
  EXPECT_TRUE(restarts.empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(UpdateCommands, OtherFailuresArePrefixedByTheirStep) {
  const std::string artefact = "#!/bin/sh\necho new\n";
  publish(release("1.10.0", signed_as(artefact, "1.10.0")));  // nothing served at /artefact: 404
  const std::string missing = error_of("update_download_and_install");
  EXPECT_TRUE(missing.starts_with("download: ")) << missing;
  EXPECT_NE(missing.find("404"), std::string::npos) << missing;
  EXPECT_EQ(logs.count("update download failed"), 1);
  EXPECT_TRUE(pages.taken().empty());  // an error page is no progress

  serve_artefact(artefact);
  image.reset();  // a copy installed from a package
  EXPECT_EQ(error_of("update_download_and_install"),
            "install: this copy is not a self-updating image; install 1.10.0 through the package it came from");
  EXPECT_EQ(logs.count("update install failed"), 1);
  EXPECT_TRUE(restarts.empty());
  for (const auto& e : logs.events()) {
    if (e.target == kUpdateLogTarget) {
      EXPECT_EQ(e.level, log::Level::Error);
    }
  }
}

// A build without a signing key has no updates: the check says so as its answer (never as a
// failure), and an install is refused with the updater's text.
TEST_F(UpdateCommands, WithoutAKeyTheCheckAnswersNotConfiguredAndTheInstallIsRefused) {
  state = std::make_shared<base::StateStore>();
  state->manage(std::make_shared<platform::UpdaterProvider>(platform::UpdaterProvider{
      [this] { return platform::Updater::create({.endpoint = server.url("/desktop/latest.json")}); }}));
  EXPECT_EQ(*call("update_check"), (Json{{"available", false},
                                        {"version", nullptr},
                                        {"notes", nullptr},
                                        {"pub_date", nullptr},
                                        {"configured", false}}));
  EXPECT_EQ(error_of("update_download_and_install"), "updater: no update signing key is configured");
  EXPECT_TRUE(logs.messages(kUpdateLogTarget).empty());
}

TEST_F(UpdateCommands, AServerThatStopsSendingFailsTheDownload) {
  const std::string artefact(100'000, 'z');
  publish(release("1.10.0", signed_as(artefact, "1.10.0")));
  // The server's thread may still be in the provider when this body has returned: what it
  // reads is shared, not on this stack.
  auto released = std::make_shared<std::atomic<bool>>(false);
  server.handle("GET", "/artefact",
                [size = artefact.size(), released](const httplib::Request&, httplib::Response& res) {
                  res.set_content_provider(size, "application/octet-stream",
                                           [released](std::size_t, std::size_t, httplib::DataSink&) {
                                             // The head is out; then silence until the test ends.
                                             for (int i = 0; i < 1000 && !*released; ++i) {
                                               std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                             }
                                             return false;
                                           });
                });
  state = std::make_shared<base::StateStore>();
  state->manage(std::make_shared<platform::UpdaterProvider>(platform::UpdaterProvider{[this] {
    platform::UpdaterConfig config{.endpoint = server.url("/desktop/latest.json"),
                                   .public_key = signer.public_key_base64(),
                                   .current_version = "1.9.6",
                                   .image = image};
    config.http.stall_timeout = std::chrono::seconds(1);
    return platform::Updater::create(std::move(config));
  }}));
  const auto start = std::chrono::steady_clock::now();
  const std::string error = error_of("update_download_and_install");
  *released = true;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // before the server gives up
  EXPECT_TRUE(error.starts_with("download: ")) << error;
  EXPECT_NE(error.find("too slow"), std::string::npos) << error;
  EXPECT_EQ(test::read_file(*image), "old image");
}

}  // namespace
}  // namespace vantlecor::commands
