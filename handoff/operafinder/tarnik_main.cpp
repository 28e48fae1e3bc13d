// Tarnik [OUTPUT-FILE]
// Prints the folder of the newest Opera installation (an empty line when there is none) to the file,
// or to standard output; what it considers goes to standard error. Exit code 255 when the output file
// cannot be opened for writing, else 0.
#include <cstdio>

#include "handoff/operafinder/opera_finder.h"

int main(int argc, char** argv) {
  std::FILE* out = stdout;
  if (argc > 1) {
    out = std::fopen(argv[1], "w");
    if (!out) return -1;
  }
  const qv::opera::TOperaInstall best = qv::opera::FindNewestOpera(stderr);
  std::fprintf(out, "%s\n", best.Folder.c_str());
  if (out != stdout) std::fclose(out);
  return 0;
}
