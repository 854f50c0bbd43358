// Entry point of vantlecor_desktop: worker modes by exact argument list, else the application.
#include <string>
#include <vector>

#include "lib/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return vantlecor::lib::entry_main(args);
}
