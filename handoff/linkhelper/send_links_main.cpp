// qv-send-links [--ask] [--referrer URL] LINK...
// Hands the links to the running QV Manager as one batch; with --ask the program shows them in its
// add dialog first, otherwise it queues them at once. Each link is checked first as the program checks
// what it receives (the same link search, with the same web host setting, QVM_WEB_HOST): a link the
// program would refuse is named and not sent, and the others still go. Exit code: the hand-off's result
// code (0 handed over; 1 program not found or not startable, also when the runtime folder or the
// registry is not plainly the user's; 2..5 system failures), 64 for a wrong command line, 65 when a link
// was refused.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/service_settings.h"
#include "engine/service/link_search.h"
#include "handoff/linkbatch/link_batch.h"
#include "handoff/linkbatch/utf.h"
#include "platform/env.h"
#include "platform/usage.h"

namespace {

constexpr int kWrongCommandLine = 64;
constexpr int kLinkRefused = 65;

constexpr const char* kUsage =
    "usage: qv-send-links [--ask] [--referrer URL] LINK...\n"
    "Hands the links to the running QV Manager as one batch (starting it from the registry when it is not\n"
    "running). With --ask the program shows them in its add dialog first; otherwise it queues them at once.\n"
    "Each LINK must be a link to a file of the service whose host and port QV Manager uses (QVM_WEB_HOST,\n"
    "default localhost:8780), such as http://localhost:8780/files/ID. A link of another host or port, or a\n"
    "text that holds no such link, is named on stderr and not sent; the other links are still handed over.\n"
    "Exit code: 0 all handed over, 1 QV Manager not running and not startable, 2..5 system failures,\n"
    "64 wrong command line, 65 one or more links refused (the others, if any, were handed over).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return kWrongCommandLine;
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

// Why the program would refuse the link; nullopt when it takes it.
std::optional<std::string> RefusalOf(const std::string& link) {
  if (!qv::handoff::IsValidUtf8(link)) return "is not UTF-8 text";
  if (!qv::CarriesServiceLink(link))
    return "is not a link to a file of the service at " + qv::WebHost() + " (QVM_WEB_HOST)";
  return std::nullopt;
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
  std::size_t added = 0;
  bool refused = false;
  for (const auto& link : links) {
    if (const auto why = RefusalOf(link)) {
      std::fprintf(stderr, "qv-send-links: \"%s\" %s; not sent\n", qv::handoff::PrintableUtf8(link).c_str(),
                   why->c_str());
      refused = true;
    } else if (qv::handoff::LinkBatchAdd(batch, link.c_str(), referrer.c_str(), nullptr) != 0) {
      std::fprintf(stderr, "qv-send-links: cannot add \"%s\"; not sent\n", link.c_str());
      refused = true;
    } else {
      ++added;
    }
  }
  // Nothing to hand over: the program is neither started nor bothered.
  if (added == 0) return kLinkRefused;
  // The registry says how to start the program: one in another user's reach is not read, and nothing
  // is handed over (as when the runtime folder is refused).
  if (const auto refused = platform::RegistryRefusal()) {
    std::fprintf(stderr, "qv-send-links: cannot use the registry: %s; nothing was sent\n", refused->c_str());
    return qv::handoff::kHandoffNoProgram;
  }
  const std::int32_t code = qv::handoff::LinkBatchSend(batch, ask ? 0 : 1);
  if (code != qv::handoff::kHandoffOk) {
    std::fprintf(stderr, "qv-send-links: %s (code %d)\n", CodeText(code), code);
    return code;
  }
  std::printf("%zu link(s) handed to QV Manager\n", added);
  return refused ? kLinkRefused : 0;
}
