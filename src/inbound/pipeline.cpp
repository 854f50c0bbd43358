#include "inbound/pipeline.h"

namespace vantlecor::inbound {

void bump(base::Poisonable<NamedCounts>& counts, const std::string& name) {
  auto guard = counts.lock();
  ++(*guard)[name];
}

NamedCounts copy_counts(base::Poisonable<NamedCounts>& counts) {
  auto guard = counts.lock();
  return *guard;
}

}  // namespace vantlecor::inbound
