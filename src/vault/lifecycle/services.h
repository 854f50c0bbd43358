// What vault activation, unmount and the settings commands ask of services that belong to
// other subsystems (the document indexer, the detector registry, the focus-session store, the
// local model server). Each is looked up in the application's state store; when one is not
// registered its step is skipped.
#pragma once

#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::base {
class StateStore;
}
namespace vantlecor::config {
struct DocumentIndexerConfig;
}
namespace vantlecor::storage {
struct Storage;
}

namespace vantlecor::vault {
class VaultRegistry;
}

namespace vantlecor::vault::lifecycle {

// A running document indexer.
class DocumentIndexer {
 public:
  virtual ~DocumentIndexer() = default;
  virtual void stop() = 0;  // sends the stop signal; does not wait
};

// Holds the running indexer's handle; activation fills it, unmount empties and stops it.
struct DocumentIndexerSlot {
  std::mutex mutex;
  std::shared_ptr<DocumentIndexer> handle;
};

// A new reference to the running indexer, or null when the slot is unregistered or empty.
std::shared_ptr<DocumentIndexer> document_indexer_handle(base::StateStore& app);

// Starts the document indexer with the embedding model it holds; registered by the
// subsystem that owns that model. Activation warns and skips the indexer without it.
class DocumentIndexerStarter {
 public:
  virtual ~DocumentIndexerStarter() = default;
  virtual std::shared_ptr<DocumentIndexer> start(const config::DocumentIndexerConfig& section,
                                                 std::shared_ptr<storage::Storage> storage) = 0;
};

// Stops the running indexer (if any) and starts a new one with `section`, in the slot's lock.
// False, with nothing done, when the slot or the starter is not registered.
bool document_indexer_restart(const base::StateStore& app, const config::DocumentIndexerConfig& section,
                              std::shared_ptr<storage::Storage> storage);

// Brings the detectors in line with the mounted vault's detector settings.
class DetectorRegistry {
 public:
  virtual ~DetectorRegistry() = default;
  virtual void apply_config(VaultRegistry& registry) = 0;
};

// Closes the focus sessions an earlier crash left open: those begun before `activated_at`,
// the instant activation took from clock() before the capture loop could open one.
class FocusSessionCleanup {
 public:
  virtual ~FocusSessionCleanup() = default;
  virtual const base::Clock& clock() const = 0;
  virtual base::Status close_orphans(storage::Storage& storage, base::SystemTime activated_at) = 0;
};

// The cleanup over the vault database; stateless apart from its clock.
class StoredFocusSessionCleanup final : public FocusSessionCleanup {
 public:
  explicit StoredFocusSessionCleanup(const base::Clock& clock) : clock_(clock) {}
  const base::Clock& clock() const override { return clock_; }
  base::Status close_orphans(storage::Storage& storage, base::SystemTime activated_at) override;

 private:
  const base::Clock& clock_;
};

// The local model server; registered by the inference runtime.
class LocalModelServer {
 public:
  virtual ~LocalModelServer() = default;
  // Stops the running server, so that the next request starts one with the settings then
  // current. Never fails.
  virtual void restart_for_config() = 0;
};

}  // namespace vantlecor::vault::lifecycle
