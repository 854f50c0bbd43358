// Scriptable dialogs for tests: each call records its options and answers the scripted value
// (null, the user's cancel, by default).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dialogs.h"

namespace vantlecor::test {

class FakeDialogs final : public platform::Dialogs {
 public:
  base::Result<nlohmann::json> open(const nlohmann::json& options) override { return record("open", options); }
  base::Result<nlohmann::json> save(const nlohmann::json& options) override { return record("save", options); }
  base::Result<nlohmann::json> message(const nlohmann::json& options) override { return record("message", options); }

  void answer(nlohmann::json value) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(value);
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  base::Result<nlohmann::json> record(const char* kind, const nlohmann::json& options) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::string(kind) + " " + options.dump());
    return answer_;
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
  nlohmann::json answer_;
};

}  // namespace vantlecor::test
