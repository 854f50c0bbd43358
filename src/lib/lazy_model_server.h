// The local backend's slot as the settings command (a restart for new settings) and the exit (a
// shutdown, or a kill when that takes too long) reach it through the state store.
#pragma once

#include <memory>

#include "inference/lazy.h"
#include "lib/run_events.h"
#include "vault/lifecycle/services.h"

namespace vantlecor::lib {

class LazyModelServer final : public vault::lifecycle::LocalModelServer, public ModelServerShutdown {
 public:
  explicit LazyModelServer(std::shared_ptr<inference::LazyBackend> slot) : slot_(std::move(slot)) {}
  void restart_for_config() override { slot_->restart_for_config(); }
  void shutdown() override { slot_->shutdown(); }
  void kill() override { slot_->kill(); }

 private:
  const std::shared_ptr<inference::LazyBackend> slot_;
};

}  // namespace vantlecor::lib
