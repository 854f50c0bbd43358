// The calling thread's walk context: an automation instance of its own (no transaction
// timeout), the cache request the element walk fetches with every element, and the content
// view walker it moves with. Built on the thread's first tree walk and kept for the thread's
// life; thread-local, so no lock guards it. A body runs with it exclusively and never asks
// for it again.
#pragma once

#include <memory>
#include <type_traits>

#include "base/result.h"
#include "platform/accessibility_tree.h"

namespace vantlecor::capture::uia {

struct UiaWalkContext {
  std::shared_ptr<platform::AccessibilityTree> automation;
  platform::CacheRequest cache_request;
  std::unique_ptr<platform::TreeWalker> walker;
};

// The six properties and the TextPattern the walk reads of every element.
base::Result<platform::CacheRequest> build_walk_cache_request(platform::AccessibilityTree& automation);

// The thread's context for `service`, built first when the thread has none (or one of
// another service); the error of the first failing step, leaving nothing stored.
base::Result<UiaWalkContext*> thread_walk_context(platform::AccessibilityService& service);

// Runs `body` with the thread's context; its result, or the error of building the context.
template <class Body>
auto walk_context_for_thread(platform::AccessibilityService& service, Body&& body)
    -> base::Result<std::invoke_result_t<Body&, UiaWalkContext&>> {
  auto context = VTRY(thread_walk_context(service));
  return body(*context);
}

}  // namespace vantlecor::capture::uia
