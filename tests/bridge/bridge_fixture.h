// Runs the bridge program against a scripted loopback endpoint with a private data folder.
#pragma once

#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "support/build_paths.h"
#include "support/gate.h"
#include "support/loopback_server.h"
#include "support/subprocess.h"

namespace vantlecor::bridge {

using vantlecor::test::Gate;

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    std::string templ = (std::filesystem::temp_directory_path() / "bridge-test-XXXXXX").string();
    data_home_ = ::mkdtemp(templ.data());
  }
  ~BridgeTest() override {
    std::error_code ec;
    std::filesystem::permissions(cache_dir(), std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(data_home_, ec);
  }

  std::filesystem::path cache_dir() const { return data_home_ / "VantlecorDesktop"; }
  std::filesystem::path cache_file() const { return cache_dir() / "mcp-tools-cache.json"; }
  std::string endpoint_url() const { return endpoint_.url("/mcp"); }

  test::SubprocessRequest request(std::vector<std::string> args = {}) const {
    test::SubprocessRequest s;
    s.program = vantlecor::test::mcp_exe();
    s.args = {"--endpoint", endpoint_url()};
    s.args.insert(s.args.end(), args.begin(), args.end());
    s.env = {{"VANTLECOR_MCP_TOKEN", "tok-123"}, {"XDG_DATA_HOME", data_home_.string()},
             {"HOME", data_home_.string()},      {"VANTLECOR_CREDENTIAL_STORE", "file"},
             {"HTTP_PROXY", std::nullopt},       {"http_proxy", std::nullopt},
             {"ALL_PROXY", std::nullopt},        {"all_proxy", std::nullopt},
             {"NO_PROXY", std::nullopt},         {"no_proxy", std::nullopt}};
    return s;
  }

  // The whole run for `input`.
  test::SubprocessResult run(const std::string& input, std::vector<std::string> args = {}) const {
    return test::run_subprocess(request(std::move(args)), input);
  }

  // Makes the endpoint answer every POST with this status and body.
  void answer_with(int status, std::string body) {
    endpoint_.handle("POST", "/mcp", [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }

  // Makes the endpoint answer like the vault: echo the id with a result naming the method.
  void answer_as_vault() {
    endpoint_.handle("POST", "/mcp", [](const httplib::Request& req, httplib::Response& res) {
      auto msg = nlohmann::json::parse(req.body);
      if (!msg.is_object() || !msg.contains("id") || msg["id"].is_null()) {
        res.status = 202;
        return;
      }
      nlohmann::json reply = {{"jsonrpc", "2.0"}, {"id", msg["id"]}, {"result", {{"echo", msg.value("method", "")}}}};
      res.set_content(reply.dump(2), "application/json");
    });
  }

  std::filesystem::path data_home_;
  test::LoopbackServer endpoint_;
};

inline const std::string kNoTokenLine =
    "[vantlecor-mcp] no token resolved \xE2\x80\x94 every tool call will return the setup message instead of data\n";

}  // namespace vantlecor::bridge
