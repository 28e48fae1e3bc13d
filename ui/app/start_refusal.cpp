#include "ui/app/start_refusal.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "engine/profile/profile_file.h"
#include "engine/service/identity.h"
#include "platform/env.h"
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

std::optional<int> CheckFoldersOrRefuseStart(int& argc, char** argv) {
  // In the order the start needs them; whatever another user may have prepared is refused before the
  // program reads anything of it.
  const std::pair<const char*, void (*)()> checks[] = {
      {"runtime folder", [] { InitIdentity(); }},
      {"data folder", [] { platform::DataDir(); }},
      {"registry", [] { platform::RegistryFile(); }},
      {"profile", [] { CheckProfileFile(); }},
  };
  std::string message;
  for (const auto& [what, check] : checks) {
    try {
      check();
      continue;
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "unknown error";
    }
    message = std::string("QV Manager cannot use its ") + what + ", so it does not start: " + message;
    break;
  }
  if (message.empty()) return std::nullopt;
  std::fprintf(stderr, "qv-manager: %s\n", message.c_str());
  std::unique_ptr<TQvApplication> app;
  if (CanShowBox()) app = std::make_unique<TQvApplication>(argc, argv);
  ShowApplicationError(message);  // logged; shown when the application is there
  return 1;
}

}  // namespace qv
