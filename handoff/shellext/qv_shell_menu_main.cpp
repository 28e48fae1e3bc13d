// qv-shell-menu [--library LIBRARY] [--list | --invoke] [--no-dialogs] [--] FILE...
// The file managers' way into the context-menu extension: loads the extension library (by default the
// one beside this program), hands it the selected files as the desktop shell would, asks for its menu
// items and, with --invoke (the default), runs its command. --list prints the items and their help text
// instead. Message boxes of the extension show as dialogs when a display is there (not with --no-dialogs),
// else as lines on standard error.
// Exit codes: 0 done; 1 the extension could not be loaded or made; 2 it offers no item for these
// files (switched off, or no file); 64 a wrong command line.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "handoff/linkbatch/utf.h"
#include "handoff/shellext/extension.h"
#include "platform/com/server_library.h"
#include "platform/env.h"
#include "platform/qt_messages.h"
#include "platform/shell/message_box.h"
#include "platform/shell/shell_ext.h"
#include "platform/usage.h"

namespace {

namespace fs = std::filesystem;

bool dialogsAllowed = true;

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

constexpr const char* kUsage =
    "usage: qv-shell-menu [--library LIBRARY] [--list | --invoke] [--no-dialogs] [--] FILE...\n"
    "The file managers' way into the \"Add to QV Manager\" extension (libqvexex64.so, by default the one\n"
    "beside this program): hands it the files as the file manager would and runs its menu item, which puts\n"
    "them into QV Manager's upload queue (--invoke, the default), or prints the item (--list). The queue\n"
    "takes files larger than 2 MiB (2,097,152 bytes) and smaller than 2000 MiB (2,097,152,000 bytes).\n"
    "Exit codes: 0 done, 1 the extension cannot be loaded, 2 it offers no item (switched off, or no file),\n"
    "64 wrong command line.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 64;
}

// Beside this program (build tree), else in the installed tree's component folder.
std::string DefaultLibrary() { return platform::FindProgramComponent("libqvexex64.so"); }

}  // namespace

// The extension's message boxes, shown by this host.
extern "C" __attribute__((visibility("default"))) int QvShellMessageBoxHandler(const char* text, const char* caption,
                                                                             unsigned type) {
  if (!dialogsAllowed || !HasDisplay()) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    return platform::IDOK;
  }
  static int argc = 1;
  static char name[] = "qv-shell-menu";
  static char* argv[] = {name, nullptr};
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;
  const QMessageBox::Icon icon = (type & 0xF0) == platform::MB_ICONERROR     ? QMessageBox::Critical
                                 : (type & 0xF0) == platform::MB_ICONWARNING ? QMessageBox::Warning
                                                                             : QMessageBox::Information;
  QMessageBox box(icon, QString::fromUtf8(caption), QString::fromUtf8(text), QMessageBox::Ok);
  box.exec();
  return platform::IDOK;
}

int main(int argc, char** argv) {
  platform::QuietQtRuntimeFolderNotice();
  std::string library = DefaultLibrary();
  bool list = false;
  std::vector<std::string> files;
  if (platform::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--library") {
      if (++i >= argc) return Usage();
      library = argv[i];
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--invoke") {
      list = false;
    } else if (arg == "--no-dialogs") {
      dialogsAllowed = false;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) files.emplace_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else {
      files.push_back(arg);
    }
  }
  // The shell hands over full paths.
  for (auto& file : files) file = fs::absolute(file).lexically_normal().string();

  std::string error;
  auto server = platform::TComServerLibrary::Load(library, &error);
  if (!server) {
    std::fprintf(stderr, "qv-shell-menu: %s\n", error.c_str());
    return 1;
  }
  platform::TComModule hostModule;
  int code = 0;
  {
    platform::HRESULT hr = platform::S_OK;
    auto init = server->CreateInstance<platform::IShellExtInit>(qv::shellext::kExtensionClsid, &hr);
    auto menuOwner = init.As<platform::IContextMenu>();
    if (!init || !menuOwner) {
      std::fprintf(stderr, "qv-shell-menu: the extension object cannot be made (0x%08X)\n", static_cast<unsigned>(hr));
      return 1;
    }
    auto data = platform::MakeFileListDataObject(hostModule, files);
    platform::TMenu menu;
    constexpr std::uint32_t kFirstId = 1;
    if (platform::Failed(init->Initialize(nullptr, data.Get(), nullptr)) ||
        (menuOwner->QueryContextMenu(&menu, 0, kFirstId, 0x7FFF, platform::CMF_NORMAL) & 0xFFFF) == 0) {
      std::fprintf(stderr, "qv-shell-menu: no menu item for these files\n");
      code = 2;
    } else if (list) {
      for (const auto& item : menu.Items) {
        std::printf("item %zu: %s\n", static_cast<std::size_t>(item.Id),
                    qv::handoff::Utf16ToUtf8(item.Text).value_or("?").c_str());
        if (item.UncheckedBitmap) {
          std::printf("bitmap: %dx%d\n", item.UncheckedBitmap->Width, item.UncheckedBitmap->Height);
        }
      }
      char16_t help[260] = {};
      if (platform::Succeeded(menuOwner->GetCommandString(0, platform::GCS_HELPTEXTW, nullptr,
                                                          reinterpret_cast<char*>(help), 260))) {
        std::printf("help: %s\n", qv::handoff::Utf16ToUtf8(help).value_or("?").c_str());
      }
    } else {
      platform::CMINVOKECOMMANDINFO info;
      info.lpVerb = platform::MakeIntVerb(0);  // the extension's first (and only) command
      menuOwner->InvokeCommand(&info);
    }
  }
  return code;
}
