#include "retrieval/steps.h"

#include <exception>

#include "base/fan_out.h"
#include "base/time.h"

namespace vantlecor::retrieval {

namespace {

class InlineSteps final : public StepRunner {
 public:
  std::expected<void, std::string> run(std::move_only_function<void()>& step) override {
    try {
      step();
      return {};
    } catch (...) {
      return std::unexpected(base::fault_text(std::current_exception()));
    }
  }
};

}  // namespace

StepRunner& inline_steps() {
  static InlineSteps runner;
  return runner;
}

std::string bound_from_now(const base::Clock& clock, std::chrono::seconds offset) {
  return base::format_rfc3339(clock.now() + offset, base::Fraction::Auto, base::Zone::Colon);
}

}  // namespace vantlecor::retrieval
