// Tarnik [OUTPUT-FILE]
// Prints the folder of the newest Opera installation (an empty line when there is none) to the file,
// or to standard output; what it considers goes to standard error. It looks in the registry's uninstall
// entries and where Linux installs the browser. Exit code 255 when the output file
// cannot be opened for writing, else 0.
#include <cstdio>

#include "handoff/operafinder/opera_finder.h"
#include "platform/usage.h"

int main(int argc, char** argv) {
  if (argc > 1 && platform::IsHelpSwitch(argv[1])) {
    std::fputs(
        "usage: Tarnik [OUTPUT-FILE]\n"
        "Prints the folder of the newest Opera installation, or an empty line when there is none, to\n"
        "OUTPUT-FILE (replacing it) or to standard output. It looks in the registry's uninstall entries, for\n"
        "\"opera\" on PATH, in /usr/lib/x86_64-linux-gnu/opera, /opt/opera*, /snap/bin/opera and in the\n"
        "desktop's opera.desktop files; what it considers goes to standard error.\n"
        "Exit code 255 when OUTPUT-FILE cannot be written, else 0.\n",
        stdout);
    return 0;
  }
  std::FILE* out = stdout;
  if (argc > 1) {
    out = std::fopen(argv[1], "w");
    if (!out) return -1;
  }
  // What the registry records first, then what Linux installs.
  const qv::opera::TOperaInstall best =
      qv::opera::FindLinuxOpera(qv::opera::DefaultLinuxSearch(), qv::opera::FindNewestOpera(stderr), stderr);
  std::fprintf(out, "%s\n", best.Folder.c_str());
  if (out != stdout) std::fclose(out);
  return 0;
}
