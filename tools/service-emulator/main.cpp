#include <cstdio>

int main() {
  std::puts("service-emulator: not built yet.");
  return 0;
}
