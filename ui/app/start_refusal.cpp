#include "ui/app/start_refusal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "engine/service/identity.h"
#include "ui/common/qv_application.h"

namespace qv {
namespace {

// A box only where someone can see it: a display is named and Qt is not told to draw off screen (there
// the box would wait for an answer nobody can give).
bool CanShowBox() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  for (const std::string_view hidden : {"offscreen", "minimal"})
    if (platform && std::string_view(platform).substr(0, hidden.size()) == hidden) return false;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

std::optional<int> InitIdentityOrRefuseStart(int& argc, char** argv) {
  std::string why;
  try {
    InitIdentity();
    return std::nullopt;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown error";
  }
  const std::string message = "QV Manager cannot use its runtime folder, so it does not start: " + why;
  std::fprintf(stderr, "qv-manager: %s\n", message.c_str());
  std::unique_ptr<TQvApplication> app;
  if (CanShowBox()) app = std::make_unique<TQvApplication>(argc, argv);
  ShowApplicationError(message);  // logged; shown when the application is there
  return 1;
}

}  // namespace qv
