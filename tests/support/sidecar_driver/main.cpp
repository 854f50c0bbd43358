// Starts a model server through the program's own code and then waits to be killed: tests kill
// this driver outright and check that the server went with it.
//   sidecar_driver <server program> <model file>
// Prints the server's pid on a line once it is healthy.
#include <unistd.h>

#include <cstdio>

#include "inference/sidecar.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  vantlecor::inference::SidecarConfig config;
  config.binary = argv[1];
  config.model = argv[2];
  config.ctx_size = 512;
  auto sidecar = vantlecor::inference::start_sidecar(config);
  if (!sidecar) {
    std::fprintf(stderr, "%s\n", sidecar.error().user_text().c_str());
    return 1;
  }
  std::printf("%d\n", static_cast<int>((*sidecar)->pid().value_or(0)));
  std::fflush(stdout);
  for (;;) ::pause();
}
