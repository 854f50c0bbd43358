// Screen frames stored through the real store from synthetic window images, for the browser
// test of the screen-memory views: a few frames 16 minutes apart (one per 15-minute bucket of
// the scrubber's day) up to `now`, or one at `now`.
#pragma once

#include <filesystem>
#include <string>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::platform {
class CredentialStore;
}
namespace vantlecor::screenshots {
struct FramesDb;
}

namespace vantlecor::test {

// Stores `count` 1280 x 720 frames of `user`, the last at `now`, 16 minutes apart.
base::Status seed_stored_frames(screenshots::FramesDb& frames, platform::CredentialStore& store,
                                const std::string& user, base::SystemTime now, int count);

}  // namespace vantlecor::test
