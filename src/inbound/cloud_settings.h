// The two cloud settings the background extractors read for one piece of work, copied from the
// mounted vault's record under its read lock and used without it.
#pragma once

#include <string>

namespace vantlecor::inbound {

struct CloudSettingsCopy {
  bool enabled = false;      // the user's cloud AI switch
  std::string api_base_url;  // as configured, possibly empty
};

}  // namespace vantlecor::inbound
