/*
 * Prints one notice about the main window and exits with status 0.
 */
#include <cstdio>

int main() {
  std::puts("QV Manager: the main window is not built yet.");
  return 0;
}
