#include "platform/shell/message_box.h"

#include <cstdio>
#include <dlfcn.h>

namespace platform {

int ShellMessageBox(const std::string& text, const std::string& caption, std::uint32_t type) {
  // The host's handler, looked up in the whole process: the extension is loaded into the host.
  if (auto handler = reinterpret_cast<ShellMessageBoxHandlerFn>(::dlsym(RTLD_DEFAULT, kShellMessageBoxHandlerName))) {
    return handler(text.c_str(), caption.c_str(), type);
  }
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  return IDOK;
}

}  // namespace platform
