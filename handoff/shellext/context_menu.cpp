/*
 * A file manager context menu extension that hands the selected files to the program. Initialize
 * takes the paths from the CF_HDROP data into files_ and loads the menu texts; QueryContextMenu
 * inserts one item, GetCommandString gives its help text, and InvokeCommand runs PassFiles.
 * PassFiles builds the payload, warns about skipped files, finds or starts the program's window
 * and hands the payload over with the registered upload message. skippedAll_ carries the outcome
 * from PassFiles to InvokeCommand, and languageFile_ keeps the texts from being reloaded while the
 * file stays the same.
 */
#include "handoff/shellext/context_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "handoff/linkbatch/handoff_protocol.h"
#include "handoff/linkbatch/mapped_handoff.h"
#include "handoff/linkbatch/qv_manager_window.h"
#include "handoff/linkbatch/upload_payload.h"
#include "handoff/linkbatch/utf.h"
#include "handoff/shellext/shell_texts.h"
#include "handoff/shellext/shell_trace.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "platform/shell/message_box.h"

namespace qv::shellext {
namespace {

using platform::E_INVALIDARG;
using platform::HRESULT;
using platform::S_OK;

}  // namespace

// Clears both outputs first; false for an empty selection or when every file is skipped, and then
// payload stays empty.
bool BuildUploadPayload(const std::vector<std::string>& files, std::vector<std::uint8_t>& payload,
                        std::vector<handoff::TSkippedPath>* skipped) {
  payload.clear();
  if (skipped) skipped->clear();
  if (files.empty()) return false;
  auto built = handoff::BuildUploadPayload(files);
  for (const auto& skip : built.skipped) {
    Trace("  skipped, " + handoff::SkipReasonText(skip.Reason) + ": " + handoff::PrintableUtf8(skip.Path));
  }
  if (skipped) *skipped = built.skipped;
  if (built.sent.empty()) return false;
  // The traced file length counts UTF-16 code units.
  for (const auto& path : built.sent) Trace("  FileLen = " + std::to_string(handoff::Utf8ToUtf16(path)->size()));
  Trace("  TotalLen = " + std::to_string(built.payload.size()));
  payload = std::move(built.payload);
  return true;
}

// A failed registration is only traced; PassFiles registers the message again while it is still
// zero.
CContextMenu::CContextMenu() : menuBitmap_(LoadMenuBitmap()) {
  try {
    uploadMessage_ = platform::RegisterWindowMessage(handoff::kUploadFilesMessageName);
  } catch (const std::exception& e) {
    Trace(std::string("CQvManager: the upload message cannot be registered: ") + e.what());
  }
}

CContextMenu::~CContextMenu() = default;

HRESULT CContextMenu::Initialize(const void*, platform::IDataObject* data, platform::HKEY) {
  Trace("CQvManager::Initialize");
  // The settings and the program's start come from the registry: one in another user's reach is not
  // read, and no item is offered (as when the extension is switched off).
  if (const auto refused = platform::RegistryRefusal()) {
    std::fprintf(stderr, "qvexex64: cannot use the registry, so no item is offered: %s\n", refused->c_str());
    return E_INVALIDARG;
  }
  if (ExtensionDisabled()) {
    Trace("  Plugin disabled");
    return E_INVALIDARG;
  }
  // The previous selection is dropped before any data is read, so no file of an earlier call is
  // kept.
  DropSelection();
  if (!data) return E_INVALIDARG;
  platform::FORMATETC format;
  format.cfFormat = platform::CF_HDROP;
  platform::STGMEDIUM medium;
  if (platform::Failed(data->GetData(format, &medium))) return E_INVALIDARG;

  HRESULT result = E_INVALIDARG;
  if (platform::HDROP drop = platform::GlobalLockDrop(medium.hGlobal)) {
    // A path of length zero marks the list as incomplete, and the whole selection is then refused.
    const std::uint32_t count = platform::DragQueryFile(drop, platform::kDragQueryCount, nullptr, 0);
    bool complete = true;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t length = platform::DragQueryFile(drop, i, nullptr, 0);
      if (length == 0) {
        complete = false;
        break;
      }
      // One more character is asked for the terminator that DragQueryFile writes, and the string
      // is then cut back to the path.
      std::string path(length + 1, '\0');
      platform::DragQueryFile(drop, i, path.data(), length + 1);
      path.resize(length);
      Trace("  " + path);
      files_.push_back(std::move(path));
    }
    if (complete) {
      result = S_OK;
      Localize();
    }
    platform::GlobalUnlock(medium.hGlobal);
  }
  // A partly read list is dropped, so a failed call leaves no files behind.
  if (result != S_OK) DropSelection();
  platform::ReleaseStgMedium(&medium);
  return result;
}

void CContextMenu::Localize() {
  const std::string path = RegisteredLanguageFile();
  Trace("  language file: " + path);
  // The same language file as last time keeps the texts already set.
  if (path == languageFile_) return;
  languageFile_ = path;
  if (path == kLanguageNotSet) {
    SetCurrentShellTexts(DefaultShellTexts());
    return;
  }
  // The whole set is made first and then swapped in, so other threads see the old set or the new one.
  const auto texts = LoadShellTexts(path);
  Trace("  MenuText = " + texts->MenuText);
  SetCurrentShellTexts(texts);
}

HRESULT CContextMenu::QueryContextMenu(platform::HMENU menu, std::uint32_t index, std::uint32_t firstId,
                                       std::uint32_t, std::uint32_t flags) {
  Trace("CQvManager::QueryContextMenu");
  // The result's code counts the menu items added: none for a default-only menu or a failed
  // insert, one otherwise.
  if (flags & platform::CMF_DEFAULTONLY) return platform::MakeHresult(0);
  const auto texts = CurrentShellTexts();
  if (!platform::InsertMenu(menu, index, platform::MF_BYPOSITION | platform::MF_STRING, firstId,
                            texts->MenuTextW.c_str())) {
    return platform::MakeHresult(0);
  }
  if (menuBitmap_) platform::SetMenuItemBitmaps(menu, index, platform::MF_BYPOSITION, menuBitmap_, nullptr);
  return platform::MakeHresult(1);
}

HRESULT CContextMenu::GetCommandString(platform::UINT_PTR command, std::uint32_t kind, std::uint32_t*, char* buffer,
                                       std::uint32_t size) {
  Trace("CQvManager::GetCommandString");
  // Only the one command 0 and a help text request are answered.
  if (command != 0 || (kind & (platform::GCS_HELPTEXTA | platform::GCS_UNICODE)) == 0) return E_INVALIDARG;
  if (!buffer || size == 0) return E_INVALIDARG;
  const auto texts = CurrentShellTexts();
  if (kind & platform::GCS_UNICODE) {
    auto* wide = reinterpret_cast<char16_t*>(buffer);
    // size counts characters; one is kept for the terminator.
    const std::size_t n = std::min<std::size_t>(texts->CommandStringW.size(), size - 1);
    std::copy_n(texts->CommandStringW.data(), n, wide);
    wide[n] = u'\0';
  } else {
    std::size_t n = std::min<std::size_t>(texts->CommandString.size(), size - 1);
    // Never end inside a UTF-8 sequence.
    while (n > 0 && n < texts->CommandString.size() &&
           (static_cast<unsigned char>(texts->CommandString[n]) & 0xC0) == 0x80) {
      --n;
    }
    std::memcpy(buffer, texts->CommandString.data(), n);
    buffer[n] = '\0';
  }
  return S_OK;
}

HRESULT CContextMenu::InvokeCommand(const platform::CMINVOKECOMMANDINFO* info) {
  Trace("CQvManager::InvokeCommand");
  // Only the numeric verb 0 is taken; a text verb is refused.
  if (!info || platform::IsTextVerb(info->lpVerb) || info->lpVerb != 0) return E_INVALIDARG;
  const int code = PassFiles();
  Trace("  PassFiles returns " + std::to_string(code));
  const auto texts = CurrentShellTexts();
  // No program gives a warning, codes above it an error box; other codes show nothing.
  if (code == handoff::kHandoffNoProgram) {
    platform::ShellMessageBox(texts->NotRunning, kBoxCaption, platform::MB_ICONWARNING);
  } else if (code == kPassFilesNoFiles && skippedAll_) {
    // Every file was named in the warning with its reason; "no files" would say otherwise.
  } else if (code > handoff::kHandoffNoProgram) {
    platform::ShellMessageBox(FormatErrorText(texts->ErrorText, code), kBoxCaption, platform::MB_ICONERROR);
  }
  return S_OK;
}

static std::string SkippedFilesText(const std::vector<handoff::TSkippedPath>& skipped) {
  std::string text = "These files were not added:";
  for (const auto& skip : skipped) {
    text += "\n" + handoff::PrintableUtf8(skip.Path) + " (" + handoff::SkipReasonText(skip.Reason) + ")";
  }
  return text;
}

int CContextMenu::PassFiles() {
  Trace("CQvManager::PassFiles");
  // Reset on each call, so InvokeCommand never sees the outcome of an earlier one.
  skippedAll_ = false;
  try {
    // The files that cannot be handed over are named with the reason first; the others still go. When
    // none is left the program is neither started nor told anything.
    std::vector<std::uint8_t> payload;
    std::vector<handoff::TSkippedPath> skipped;
    const bool any = BuildUploadPayload(files_, payload, &skipped);
    if (!skipped.empty()) platform::ShellMessageBox(SkippedFilesText(skipped), kBoxCaption, platform::MB_ICONWARNING);
    if (!any) {
      // True only when files were skipped, not when the selection itself was empty.
      skippedAll_ = !skipped.empty();
      return kPassFilesNoFiles;
    }
    const platform::HWND window = handoff::FindOrStartQvManager(std::chrono::milliseconds(5000), true);
    if (!window) return handoff::kHandoffNoProgram;
    if (!uploadMessage_) uploadMessage_ = platform::RegisterWindowMessage(handoff::kUploadFilesMessageName);
    return handoff::HandOverMappedPayload(window, uploadMessage_, handoff::kUploadFilesEventName, payload);
  } catch (const std::exception& e) {
    // The extension runs inside the file manager: nothing may escape.
    Trace(std::string("  PassFiles: ") + e.what());
    // Any exception is reported as no program, so the user sees the not-running warning.
    return handoff::kHandoffNoProgram;
  }
}

}  // namespace qv::shellext
