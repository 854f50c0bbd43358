// Entry point of vantlecor_desktop: worker modes by exact argument list, else the application.
#include <cstdio>

int main(int, char**) {
  std::puts("vantlecor_desktop");
  return 0;
}
