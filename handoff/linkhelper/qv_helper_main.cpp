// qvHelper LINKS-FILE
// A program without a window that browser scripts start: hands the links of the links file to the
// running QV Manager (starting it when absent), one run at a time. Further arguments are ignored;
// without any it does nothing. What went wrong is written to standard error. Exit code 0 when the links
// were handed over or there was nothing to send (no argument, a missing or unreadable file, no complete
// link); -1 (255 as the shell sees it) when links were to be sent and were not: the hand-off failed, or
// the run refused its folders (a runtime folder where it cannot take its turn, or a registry that is not
// plainly the user's).
#include <cstdio>
#include <string>

#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkhelper/links_file_sender.h"
#include "platform/env.h"
#include "platform/usage.h"

namespace {

// The one failure code of the program; a script reads it as 255.
constexpr int kNotSent = -1;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  if (platform::IsHelpSwitch(argv[1])) {
    std::fputs(
        "usage: qvHelper LINKS-FILE\n"
        "Hands the links of LINKS-FILE to the running QV Manager, starting it from the registry when it is not\n"
        "running. The file holds 8-bit strings, each ended by a NUL byte: first the address of the page the\n"
        "links come from, then a link and a note for each link. One link is added at once; several are\n"
        "offered in the program's add dialog. Runs one after another. Problems go to stderr. Exit code 0 when\n"
        "the links were handed over or there was nothing to send (a missing or unreadable file, no complete\n"
        "link); 255 (-1) when they were not handed over, or when nothing was sent because the runtime folder\n"
        "or the registry is not plainly the user's.\n"
        "(A links file named like an option is given as ./--help.)\n",
        stdout);
    return 0;
  }
  const std::string path = argv[1];

  // The registry says how to start the program: one in another user's reach is not read.
  if (const auto refused = platform::RegistryRefusal()) {
    std::fprintf(stderr, "qvHelper: cannot use the registry: %s; the links of \"%s\" were not sent\n", refused->c_str(),
                 path.c_str());
    return kNotSent;
  }
  qv::handoff::TQvHelperTurn turn;
  if (!turn.Held()) {
    // Without the turn two runs could interleave their hand-offs: this one sends nothing.
    std::fprintf(stderr, "qvHelper: %s; the links of \"%s\" were not sent\n", turn.Error().c_str(), path.c_str());
    return kNotSent;
  }
  const qv::handoff::TLinksFileSend sent = qv::handoff::SendLinksFile(path);
  if (!sent.Error.empty()) {
    std::fprintf(stderr, "qvHelper: %s\n", sent.Error.c_str());
  } else if (sent.Records == 0) {
    std::fprintf(stderr, "qvHelper: \"%s\" holds no complete link\n", path.c_str());
  }
  const bool notHandedOver = sent.Code && *sent.Code != qv::handoff::kHandoffOk;
  if (notHandedOver) std::fprintf(stderr, "qvHelper: the links were not handed over (code %d)\n", *sent.Code);
  if (sent.IncompleteTail) std::fprintf(stderr, "qvHelper: an incomplete link at the end was ignored\n");
  return notHandedOver ? kNotSent : 0;
}
