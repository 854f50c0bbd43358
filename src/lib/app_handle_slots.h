// The application-handle slots: set-once cells holding the run's handle for code that is
// given none (the cloud-quota events, in-app delivery of notices, the keyboard hook). A slot
// already filled keeps its value.
#pragma once

#include "base/set_once.h"

namespace vantlecor::platform {
class Shell;
}
namespace vantlecor::base {
class StateStore;
}

namespace vantlecor::lib {

// The run's shell and shared state; both live as long as the run.
struct AppHandle {
  platform::Shell* shell = nullptr;
  base::StateStore* state = nullptr;
};

struct AppHandleSlots {
  base::SetOnce<AppHandle> inference;  // INFERENCE_APP_HANDLE
  base::SetOnce<AppHandle> delivery;   // DELIVERY_APP_HANDLE
  base::SetOnce<AppHandle> hotkey;     // HOTKEY_APP_HANDLE
};

// The process's slots.
inline AppHandleSlots& app_handle_slots() {
  static AppHandleSlots slots;
  return slots;
}

}  // namespace vantlecor::lib
