// What vault activation and unmount ask of services that belong to other subsystems (the
// document indexer, the detector registry, the focus-session store). Each is looked up in
// the application's state store; when one is not registered its step is skipped.
#pragma once

#include <memory>
#include <mutex>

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

// Brings the detectors in line with the mounted vault's detector settings.
class DetectorRegistry {
 public:
  virtual ~DetectorRegistry() = default;
  virtual void apply_config(VaultRegistry& registry) = 0;
};

// Closes the focus sessions an earlier crash left open.
class FocusSessionCleanup {
 public:
  virtual ~FocusSessionCleanup() = default;
  virtual base::Status close_orphans(storage::Storage& storage) = 0;
};

}  // namespace vantlecor::vault::lifecycle
