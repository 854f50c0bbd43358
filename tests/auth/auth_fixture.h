// A sign-in object wired to fakes: an in-memory credential store, a manual clock, a vault
// that records mounts, a shell that records events, and a loopback stand-in for the cloud.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/auth.h"
#include "base/json.h"
#include "base/thread_pool.h"
#include "ipc_rate_limiter/ipc_rate_limiter.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/memory_credential_store.h"
#include "support/test_jwt.h"
#include "vault/secrets.h"
#include "vault/token_subject.h"

namespace vantlecor::auth {

class FakeVault final : public VaultActivator {
 public:
  base::Status activate(const std::string& user_id) override {
    std::unique_lock lock(mutex_);
    activations_.push_back(user_id);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    if (!fail_with_.empty()) return base::fail(fail_with_);
    mounted_ = user_id;
    return {};
  }
  void deactivate() override {
    std::lock_guard lock(mutex_);
    ++deactivations_;
    mounted_.clear();
  }
  // Activations block until release() while held.
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    fail_with_ = std::move(text);
  }
  bool wait_for_activations(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return activations_.size() >= n; });
  }
  std::vector<std::string> activations() {
    std::lock_guard lock(mutex_);
    return activations_;
  }
  std::string mounted() {
    std::lock_guard lock(mutex_);
    return mounted_;
  }
  int deactivations() {
    std::lock_guard lock(mutex_);
    return deactivations_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> activations_;
  std::string mounted_;
  std::string fail_with_;
  bool hold_ = false;
  int deactivations_ = 0;
};

class FakeShell final : public AuthShell {
 public:
  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return label == "main" ? main_exists : true;
  }
  void surface_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    surfaced.emplace_back(label);
  }
  // Records "<event> <payload as compact text>".
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(std::string(event) + " " + base::compact(payload));
  }
  std::vector<std::string> emitted() {
    std::lock_guard lock(mutex_);
    return events;
  }
  std::vector<std::string> surfaced_windows() {
    std::lock_guard lock(mutex_);
    return surfaced;
  }
  bool main_exists = true;

 private:
  std::mutex mutex_;
  std::vector<std::string> events;
  std::vector<std::string> surfaced;
};

class AuthTest : public ::testing::Test {
 public:
  void SetUp() override {
    AuthOptions options;
    options.default_base_url = cloud.url("");
    // Only the fake cloud is "allowed"; every other address falls back to it.
    options.resolve_base_url = [base = cloud.url("")](std::string_view requested) {
      return std::string(requested).starts_with(base) ? std::string(requested) : base;
    };
    options.probe_timeout = std::chrono::milliseconds(300);
    options.request_timeout = std::chrono::milliseconds(2000);
    options.callback_port = 0;  // any free port, so parallel suites never meet on one
    customize(options);
    auth = std::make_unique<Auth>(
        store, clock, vault, shell, [this](std::move_only_function<void()> f) { pool.post(std::move(f)); }, options);
  }
  ~AuthTest() override {
    {
      // The fake cloud must have started listening before it is stopped.
      httplib::Client client("127.0.0.1", cloud.port());
      (void)client.Get("/ready");
    }
    vault->release();
    pool.shutdown();
    auth.reset();
  }
  virtual void customize(AuthOptions&) {}

  std::int64_t now() const { return auth->tokens().unix_now_secs(); }
  static std::string user_id(const std::string& subject) { return vault::vault_user_id_for_subject(subject); }

  void put(std::string_view name, std::string_view value) {
    store->put(vault::kCredentialService, name, platform::secret_from_text(value));
  }
  std::optional<std::string> peek(std::string_view name) const {
    auto got = store->peek(vault::kCredentialService, name);
    if (!got) return std::nullopt;
    return platform::secret_to_text(*got);
  }
  // A stored session: e-mail, token for `subject` expiring at `exp`, and optionally a refresh token.
  std::string sign_in_as(const std::string& email, std::int64_t exp, std::optional<std::string> refresh = "rt-1",
                         const std::string& subject = "user-1") {
    const auto token = test::test_jwt(subject, exp);
    put(kEmailEntry, email);
    put(auth_jwt_key(email), token);
    if (refresh) put(auth_refresh_key(email), *refresh);
    return token;
  }
  // The fake cloud answers refreshes with `status` and a body (a new token by default).
  void answer_refresh(int status, std::string body) {
    cloud.handle("POST", "/api/auth/refresh", [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  // Stops the fake cloud once it is surely serving (stopping a server that has not started
  // listening yet can hang).
  void take_cloud_offline() {
    httplib::Client client("127.0.0.1", cloud.port());
    (void)client.Get("/ready");
    cloud.stop();
  }
  // Waits (bounded, real time) for something another thread does.
  static bool eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::yield();
    }
    return true;
  }
  std::size_t count_requests(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : cloud.requests()) n += r.method == method && r.path == path;
    return n;
  }

  test::LogCapture logs;
  test::LoopbackServer cloud;
  base::ManualClock clock{std::chrono::sys_seconds(std::chrono::seconds(1'800'000'000))};
  std::shared_ptr<test::MemoryCredentialStore> store = std::make_shared<test::MemoryCredentialStore>();
  std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>();
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  ipc_rate_limiter::IpcRateLimiter limiter{clock};
  base::ThreadPool pool{4};
  std::unique_ptr<Auth> auth;
};

}  // namespace vantlecor::auth
