// Detector de-duplication: a detector that already fired on exactly the same new text within
// the last 24 hours is not admitted again.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.h"
#include "base/hash.h"
#include "base/poison_lock.h"

namespace vantlecor::inbound {

inline constexpr const char* kInboundTraceTarget = "inbound::trace";

class DetectorDedup {
 public:
  static constexpr std::size_t kMaxEntries = 1024;

  // True admits the hit and stamps (detector, SHA-256 of the text) with `now`; false for a
  // repeat admitted less than 86,400 s before `now` (a clock set back counts as 0 elapsed).
  // At the cap, a new key first removes the entry admitted longest ago.
  bool admit(std::string_view detector_id, std::string_view text, base::SystemTime now);

  std::size_t size();

 private:
  using Key = std::pair<std::string, base::Sha256Digest>;
  // Each key's admission time, indexed both ways so that the oldest is found at once.
  struct State {
    std::multimap<base::SystemTime, Key> by_time;
    std::map<Key, std::multimap<base::SystemTime, Key>::iterator> by_key;
  };
  base::Poisonable<State> state_;  // guarded by its own lock
};

}  // namespace vantlecor::inbound
