#include "platform/dialogs.h"

#include <nlohmann/json.hpp>

namespace vantlecor::platform {

namespace {

class HeadlessDialogs final : public Dialogs {
 public:
  base::Result<nlohmann::json> open(const nlohmann::json&) override {
    return base::fail(std::string(kNoDesktopDialogs));
  }
  base::Result<nlohmann::json> save(const nlohmann::json&) override {
    return base::fail(std::string(kNoDesktopDialogs));
  }
  base::Result<nlohmann::json> message(const nlohmann::json&) override {
    return base::fail(std::string(kNoDesktopDialogs));
  }
};

}  // namespace

std::shared_ptr<Dialogs> make_headless_dialogs() { return std::make_shared<HeadlessDialogs>(); }

}  // namespace vantlecor::platform
