// qv-xpcom-host LIBRARY [--contract ID] COMMAND...
// Loads a component library as the browser's component manager does (NSGetModule, RegisterSelf), makes
// the Quarvel component by its contract identifier and runs the commands in order, as the browser's
// script would call it:
//   push LINK REFERRER THIRD    PushLink
//   flush FLAG                  FlushLinks
// Prints the registered components and every call's result. Exit code: 0, 1 when the library (missing,
// not a library, or cut short) or the object cannot be made, 64 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "handoff/xpcom/quarvel_interface.h"
#include "platform/usage.h"
#include "platform/xpcom/component_manager.h"

namespace {

constexpr const char* kUsage =
    "usage: qv-xpcom-host LIBRARY [--contract ID] [push LINK REFERRER THIRD | flush FLAG]...\n"
    "Loads the browser component LIBRARY (libIQvXpCom.so) as the browser's component manager does and calls\n"
    "it as the browser's script would: push adds one link, flush hands the links pushed so far to QV Manager\n"
    "(FLAG 1 adds them at once, 0 shows the add dialog). Prints every call's result.\n"
    "Exit codes: 0 done, 1 the library or the object cannot be made, 64 wrong command line.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace platform::xpcom;
  if (argc < 2) return Usage();
  if (platform::IsHelpSwitch(argv[1])) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::string library = argv[1];
  std::string contract;
  int i = 2;
  if (i + 1 < argc && std::string(argv[i]) == "--contract") {
    contract = argv[i + 1];
    i += 2;
  }

  TComponentManager manager;
  std::string error;
  if (NS_FAILED(manager.LoadComponentLibrary(library, &error))) {
    std::fprintf(stderr, "qv-xpcom-host: %s\n", error.c_str());
    return 1;
  }
  for (const auto& c : manager.Components()) {
    std::printf("component %s %s \"%s\"\n", platform::GuidToString(c.Cid).c_str(), c.ContractId.c_str(),
                c.ClassName.c_str());
  }
  if (contract.empty() && !manager.Components().empty()) contract = manager.Components().front().ContractId;

  qv::xpcom::IQuarvel* quarvel = nullptr;
  const nsresult made = manager.CreateInstanceByContractID(contract.c_str(), nullptr, qv::xpcom::IQuarvel::kIid,
                                                           reinterpret_cast<void**>(&quarvel));
  if (NS_FAILED(made) || !quarvel) {
    std::fprintf(stderr, "qv-xpcom-host: no object for \"%s\" (0x%08X)\n", contract.c_str(), made);
    return 1;
  }
  int code = 0;
  for (; i < argc; ++i) {
    const std::string command = argv[i];
    std::int32_t result = -1;
    if (command == "push" && i + 3 < argc) {
      const nsresult r = quarvel->PushLink(argv[i + 1], argv[i + 2], argv[i + 3], &result);
      std::printf("PushLink 0x%08X result %d\n", r, result);
      i += 3;
    } else if (command == "flush" && i + 1 < argc) {
      const nsresult r = quarvel->FlushLinks(std::atoi(argv[i + 1]), &result);
      std::printf("FlushLinks 0x%08X result %d\n", r, result);
      i += 1;
    } else {
      code = Usage();
      break;
    }
  }
  quarvel->Release();
  return code;
}
