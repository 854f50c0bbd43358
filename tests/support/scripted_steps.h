// A step runner for retriever tests: counts the storage steps it is handed and, as scripted
// step by step, runs them, makes them raise, or refuses them as a stopped pool would. Steps
// past the script run. Retrievers running side by side may share one.
#pragma once

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "retrieval/steps.h"

namespace vantlecor::test {

class ScriptedSteps final : public retrieval::StepRunner {
 public:
  enum class Step { Run, Raise, Refuse };
  static constexpr const char* kRefused = "task was cancelled";
  static constexpr const char* kRaised = "step raised";

  explicit ScriptedSteps(std::vector<Step> script = {}) : script_(std::move(script)) {}

  std::expected<void, std::string> run(std::move_only_function<void()>& step) override {
    Step how = Step::Run;
    {
      std::lock_guard lock(mutex_);
      if (count_ < script_.size()) how = script_[count_];
      ++count_;
    }
    if (how == Step::Refuse) return std::unexpected(std::string(kRefused));
    if (how == Step::Run) return retrieval::inline_steps().run(step);
    // The fault escapes the step itself, as it would from a storage read that throws.
    std::move_only_function<void()> raising = [] { throw std::runtime_error(kRaised); };
    return retrieval::inline_steps().run(raising);
  }

  // Steps handed over so far, run or not.
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

  ScriptedSteps& operator=(ScriptedSteps&& other) noexcept {
    std::scoped_lock lock(mutex_, other.mutex_);
    script_ = std::move(other.script_);
    count_ = other.count_;
    return *this;
  }

 private:
  mutable std::mutex mutex_;  // guards script_ and count_
  std::vector<Step> script_;
  std::size_t count_ = 0;
};

}  // namespace vantlecor::test
