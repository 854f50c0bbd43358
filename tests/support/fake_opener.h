// Scriptable opener for tests: records what it was asked to open and can be told to fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/opener.h"

namespace vantlecor::test {

class FakeOpener final : public platform::Opener {
 public:
  base::Status open_url(std::string_view url) override { return record("url:" + std::string(url)); }
  base::Status reveal_item_in_dir(const std::filesystem::path& path) override {
    return record("reveal:" + path.string());
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void fail_with(std::string text) {
    std::lock_guard lock(mutex_);
    error_ = std::move(text);
  }

 private:
  base::Status record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (error_) return base::fail(*error_);
    return {};
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::optional<std::string> error_;
};

}  // namespace vantlecor::test
