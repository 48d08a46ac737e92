// The program's entry point. For now it performs the core start-up in its data
// folder and reports where; it grows as the subsystems arrive.
#include <cstdio>

#include "core/engine_state.h"

int main(int argc, char** argv) {
  std::printf("Pelorin %s\n", PELORIN_VERSION);
  return 0;
}
