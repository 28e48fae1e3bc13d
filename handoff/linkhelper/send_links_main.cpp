// qv-send-links [--ask] [--referrer URL] LINK...
// Hands the links to the running QV Manager as one batch; with --ask the program shows them in its
// add dialog first, otherwise it queues them at once. Exit code: the hand-off's result code (0 handed
// over; 1 program not found or not startable; 2..5 system failures), 64 for a wrong command line, 65 for a link that cannot be added.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "handoff/linkbatch/link_batch.h"
#include "platform/usage.h"

namespace {

constexpr const char* kUsage =
    "usage: qv-send-links [--ask] [--referrer URL] LINK...\n"
    "Hands the links to the running QV Manager as one batch (starting it from the registry when it is not\n"
    "running). With --ask the program shows them in its add dialog first; otherwise it queues them at once.\n"
    "Exit code: 0 handed over, 1 QV Manager not running and not startable, 2..5 system failures,\n"
    "64 wrong command line, 65 a link that cannot be added.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 64;
}

const char* CodeText(std::int32_t code) {
  switch (code) {
    case qv::handoff::kHandoffOk: return "handed over";
    case qv::handoff::kHandoffNoProgram: return "QV Manager is not running and could not be started";
    case qv::handoff::kHandoffNoMapping: return "the shared memory could not be created";
    case qv::handoff::kHandoffNoView: return "the shared memory could not be mapped";
    case qv::handoff::kHandoffNoGuid: return "no GUID could be generated";
    case qv::handoff::kHandoffNoGuidText: return "the GUID could not be turned into text";
  }
  return "unknown result";
}

}  // namespace

int main(int argc, char** argv) {
  bool ask = false;
  std::string referrer;
  std::vector<std::string> links;
  if (platform::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ask") == 0) {
      ask = true;
    } else if (std::strcmp(argv[i], "--referrer") == 0) {
      if (++i >= argc) return Usage();
      referrer = argv[i];
    } else if (std::strcmp(argv[i], "--") == 0) {
      for (++i; i < argc; ++i) links.emplace_back(argv[i]);
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return Usage();
    } else {
      links.emplace_back(argv[i]);
    }
  }
  if (links.empty()) return Usage();

  qv::handoff::LinkBatch batch;
  for (const auto& link : links) {
    if (qv::handoff::LinkBatchAdd(batch, link.c_str(), referrer.c_str(), nullptr) != 0) {
      std::fprintf(stderr, "qv-send-links: cannot add \"%s\"\n", link.c_str());
      return 65;
    }
  }
  const std::int32_t code = qv::handoff::LinkBatchSend(batch, ask ? 0 : 1);
  if (code == qv::handoff::kHandoffOk) {
    std::printf("%zu link(s) handed to QV Manager\n", links.size());
  } else {
    std::fprintf(stderr, "qv-send-links: %s (code %d)\n", CodeText(code), code);
  }
  return code;
}
