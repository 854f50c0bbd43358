// How the background features reach the local model: through the backend slot that set-up
// registers at step 11. Each source looks the slot up when it is called, so it is safe to make
// before the slot exists.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "base/state_store.h"
#include "inference/mod.h"

namespace vantlecor::lib {

using BackendSource = std::function<base::Result<std::shared_ptr<inference::InferenceBackend>>()>;

// For the message classifier: null when no slot is registered or local inference is off
// (nothing is started); otherwise the slot's backend after `get_or_start` (null when the slot
// is still empty), or the start's error.
BackendSource classifier_backend_source(const base::StateStore& state);

// For the relationship-fact extractor: the backend on the measured device
// (`apply_device_choice`), or its error. Empty when no slot is registered, which the worker
// reports as "no local backend registered".
BackendSource device_choice_backend_source(const base::StateStore& state);

// For the chat-turn run: the slot's backend after `get_or_start` (null when the slot is still
// empty), or the start's error; the handle holds the slot for reading until it is dropped, so a
// restart waits for the completion on it. Empty when no slot is registered.
BackendSource held_backend_source(const base::StateStore& state);

}  // namespace vantlecor::lib
