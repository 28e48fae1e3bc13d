/*
 * Process-wide state of the browser component: the COM module, the component's own path, the
 * one-time start-up and the UI hooks that show messages and ask the download question. The hooks
 * default to Qt dialogs when a QApplication exists, and otherwise to stderr or a cancel. A host
 * can replace either hook on its own. Window handles are packed into 32-bit properties by dropping
 * the process number and restoring it when read.
 */
#include "ie/ie_module.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ie/download_info_dialog.h"
#include "ie/ie_ids.h"
#include "ie/plugin_options.h"
#include "platform/com/server_library.h"
#include "platform/env.h"

namespace qv::ie {
namespace {

std::mutex hooksLock;

// Only a widget application can show dialogs; a plain QCoreApplication, or no application at all,
// counts as no widgets.
bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

TIeUiHooks DefaultHooks() {
  TIeUiHooks h;
  h.ShowInfo = [](const std::string& text, const std::string& caption) {
    if (HaveWidgets()) {
      QMessageBox box(QMessageBox::Information, QString::fromStdString(caption), QString::fromStdString(text),
                      QMessageBox::Ok);
      box.setWindowFlag(Qt::WindowStaysOnTopHint);
      box.exec();
    } else {
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
  };
  h.AskDownloadInfo = [](bool& dontShowAgain) {
    dontShowAgain = false;
    return HaveWidgets() ? RunDownloadInfoDialog(dontShowAgain) : kAnswerCancel;
  };
  return h;
}

TIeUiHooks& Hooks() {
  // Allocated once and never deleted here, like the module, so the hooks stay usable during static
  // destruction.
  static TIeUiHooks* hooks = new TIeUiHooks(DefaultHooks());
  return *hooks;
}

}  // namespace

platform::TComModule& IeModule() {
  static platform::TComModule* module = new platform::TComModule;  // outlives every object
  return *module;
}

// Any address inside this library identifies it, and the function's own address is the one used.
std::string ComponentPath() { return platform::ModulePathOf(reinterpret_cast<const void*>(&ComponentPath)); }

std::string ComponentFolder() {
  std::string path = ComponentPath();
  const auto slash = path.rfind('/');
  // A path without a slash is taken as relative to the current folder.
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

void EnsureComponentStarted() {
  static std::once_flag once;
  // call_once runs the language setup once per process, even when several threads create objects
  // at the same time.
  std::call_once(once, [] { ApplyOptionsLanguage(); });
}

void CheckComponentFiles() {
  try {
    platform::DataDir();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("cannot use the data folder: ") + e.what());
  }
  if (const auto refused = platform::RegistryRefusal())
    throw std::runtime_error("cannot use the registry: " + *refused);
}

bool IsExplorerProcessName(const std::string& exeName) {
  static const std::string explorer = "explorer.exe";
  // Compares case-insensitively against the whole name, so "Explorer.EXE" matches and
  // "explorer.exe.bak" does not.
  if (exeName.size() != explorer.size()) return false;
  for (std::size_t i = 0; i < exeName.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(exeName[i])) != explorer[i]) return false;
  return true;
}

bool IsInsideExplorer() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return false;
  std::string exe(buf, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  return IsExplorerProcessName(slash == std::string::npos ? exe : exe.substr(slash + 1));
}

void SetUiHooks(const TIeUiHooks& hooks) {
  std::lock_guard g(hooksLock);
  // Only the hooks given replace the current ones; an empty function keeps the previous hook.
  if (hooks.ShowInfo) Hooks().ShowInfo = hooks.ShowInfo;
  if (hooks.AskDownloadInfo) Hooks().AskDownloadInfo = hooks.AskDownloadInfo;
}

const TIeUiHooks& UiHooks() {
  std::lock_guard g(hooksLock);
  return Hooks();
}

std::int32_t WindowToProperty(platform::HWND window) { return static_cast<std::int32_t>(window & 0xFFFFFFFFu); }

platform::HWND WindowFromProperty(std::int32_t value) {
  if (value == 0) return 0;
  // The upper 32 bits carry the process id, so pid 1234 with value 0x10 gives 0x000004D200000010,
  // and zero stays the null handle.
  return (static_cast<platform::HWND>(::getpid()) << 32) | static_cast<std::uint32_t>(value);
}

}  // namespace qv::ie

// Exported C entry for hosts; a null pointer is ignored.
QV_COM_EXPORT void QvIeSetUiHooks(const qv::ie::TIeUiHooks* hooks) {
  if (hooks) qv::ie::SetUiHooks(*hooks);
}
