// qv-regsvr: registers or unregisters an in-process component by loading its shared library and
// calling its exported DllRegisterServer or DllUnregisterServer.
//   qv-regsvr [/s] [/u] LIBRARY       (also -s, -u)
// /s keeps it silent (no line on success or failure), /u unregisters.
// Exit codes, which the options dialog shows: 0 done, 1 bad arguments, 2 the registry cannot be used (not
// plainly the user's), 3 the library cannot be loaded (missing, not a library, or cut short), 4 it lacks
// the entry point, 5 the entry point reported a failure.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/library_file.h"
#include "platform/usage.h"

namespace {

enum ExitCode : int {
  kDone = 0,
  kBadArguments = 1,
  kRegistryRefused = 2,
  kCannotLoad = 3,
  kNoEntryPoint = 4,
  kCallFailed = 5,
};

constexpr const char* kUsage =
    "usage: qv-regsvr [/s] [/u] LIBRARY\n"
    "Registers the in-process component LIBRARY in QV Manager's registry by calling its DllRegisterServer\n"
    "(with /u: DllUnregisterServer). /s prints nothing. Switches may also be written -s and -u.\n"
    "Exit codes: 0 done, 1 wrong command line, 2 the registry cannot be used, 3 the library cannot be loaded,\n"
    "4 it has no such entry point, 5 the entry point reported a failure.\n";

// The entry points return a COM result: negative is a failure. It is read as 32 bits whatever width the
// component's own result type has.
using TServerEntry = std::int32_t (*)();

bool IsSwitch(std::string_view arg, char letter) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == letter - 'a' + 'A');
}

}  // namespace

int main(int argc, char** argv) {
  bool silent = false;
  bool unregister = false;
  std::string library;
  if (platform::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return kDone;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (IsSwitch(arg, 's'))
      silent = true;
    else if (IsSwitch(arg, 'u'))
      unregister = true;
    else if (library.empty() && !arg.empty())
      library = arg;
    else {
      library.clear();
      break;
    }
  }
  if (library.empty()) {
    if (!silent) std::fputs(kUsage, stderr);
    return kBadArguments;
  }

  // A registry in another user's reach is neither written nor read: no library is even loaded.
  if (const auto refused = platform::RegistryRefusal()) {
    if (!silent) std::fprintf(stderr, "qv-regsvr: cannot use the registry: %s\n", refused->c_str());
    return kRegistryRefused;
  }
  // The component records its own file in the registry: named from here, it must hold from anywhere.
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(library, ec);
  if (!ec) library = absolute.lexically_normal().string();
  std::string why;
  void* handle = platform::OpenSharedLibrary(library, &why);
  if (!handle) {
    if (!silent) std::fprintf(stderr, "qv-regsvr: cannot load %s: %s\n", library.c_str(), why.c_str());
    return kCannotLoad;
  }
  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto entry = reinterpret_cast<TServerEntry>(dlsym(handle, entryName));
  if (!entry) {
    if (!silent) std::fprintf(stderr, "qv-regsvr: %s has no %s\n", library.c_str(), entryName);
    dlclose(handle);
    return kNoEntryPoint;
  }
  const std::int32_t result = entry();
  dlclose(handle);
  if (result < 0) {
    if (!silent)
      std::fprintf(stderr, "qv-regsvr: %s in %s failed with 0x%08X\n", entryName, library.c_str(),
                   static_cast<unsigned>(result));
    return kCallFailed;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entryName, library.c_str());
  return kDone;
}
