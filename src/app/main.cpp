// Varesko: energy-dispersive X-ray diffraction spectra from high-pressure experiments.
#include <cstdio>

int main(int argc, char** argv) {
  std::printf("Varesko: the program's front ends are not built yet.\n");
  return 0;
}
