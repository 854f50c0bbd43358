// Entry point of vantlecor_desktop: worker modes by exact argument list, else the application.
#include <string>
#include <vector>

#include "base/allocator.h"
#include "lib/entry.h"

int main(int argc, char** argv) {
  vantlecor::base::release_large_buffers_to_system();
  std::vector<std::string> args(argv, argv + argc);
  return vantlecor::lib::entry_main(args);
}
