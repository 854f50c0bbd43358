// The Node fake cloud run as a process on port 5000, the loopback port the cloud allowlist
// admits, with the seeded account signed in: the fixture of the suites that reach it the way the
// program reaches its cloud. One such run at a time holds the port (suite.cmake).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/json.h"
#include "config/cloud_ai.h"
#include "support/build_paths.h"
#include "support/subprocess.h"

namespace vantlecor {

inline constexpr std::string_view kFakeCloudAddress = "http://localhost:5000";

// The program `name` on the PATH, for posix_spawn, which does not search it.
inline std::string on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir) / name;
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  return std::string(name);
}

class FakeCloudProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    config::CLOUD_AI_ENABLED = true;
    const auto server = test::source_dir() / "tests" / "support" / "fake-cloud" / "server.mjs";
    cloud_ = std::make_unique<test::Subprocess>(
        test::SubprocessRequest{on_path("node"), {server.string(), "--port", "5000", "--wait-for-port", "240"}, {}});
    for (;;) {
      const auto line = cloud_->read_line(std::chrono::seconds(250));  // port 5000 may first be in use by another run
      ASSERT_TRUE(line) << "the fake cloud did not start: " << cloud_->err();
      if (line->find("listening on") != std::string::npos) break;
    }
    control_.set_connection_timeout(std::chrono::seconds(5));
    control_.set_read_timeout(std::chrono::seconds(10));
    auto login = control_.Post("/api/auth/login", R"({"email":"demo@vantlecor.test","password":"demo-password"})",
                               "application/json");
    ASSERT_TRUE(login && login->status == 200);
    token_ = base::Json::parse(login->body).at("token").get<std::string>();
  }
  void TearDown() override {
    config::CLOUD_AI_ENABLED = false;
    if (cloud_) ::kill(cloud_->pid(), SIGTERM);
  }

  // Scripts the fake through one of its control routes.
  void script(const std::string& path, const base::Json& body) {
    auto answer = control_.Post(path, body.dump(), "application/json");
    ASSERT_TRUE(answer && answer->status == 200) << path;
  }
  base::Json fake_state(const std::string& path) {
    auto answer = control_.Get(path);
    EXPECT_TRUE(answer && answer->status == 200) << path;
    return answer ? base::Json::parse(answer->body) : base::Json();
  }
  // The model chats the fake has seen, once there are `n` of them (a bounded wait on real time).
  base::Json chats_when(std::size_t n) {
    for (int i = 0; i < 400; ++i) {
      auto chats = fake_state("/__fake/inference/chats");
      if (chats.size() >= n) return chats;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fake_state("/__fake/inference/chats");
  }

  std::unique_ptr<test::Subprocess> cloud_;
  httplib::Client control_{"127.0.0.1", 5000};
  std::string token_;
};

}  // namespace vantlecor
