// Crashes at once: a test program that crashes must end with a failure
// right away, not wait for a debugger or a crash dialog until the time-out.
#include <cstdio>

int main() {
  std::puts("writing through a null pointer");
  std::fflush(stdout);
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
