// CContextMenu: the work behind the file manager's "Add to QV Manager" item. It takes the selected
// files, reads the on/off switch and the language file that the main program records in the registry,
// adds the item with its bitmap, answers the help text and hands the files to the running main program
// for its upload queue (starting the program when it is absent).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "handoff/linkbatch/upload_payload.h"
#include "handoff/shellext/shell_settings.h"
#include "platform/shell/shell_ext.h"
#include "platform/window.h"

namespace qv::shellext {

inline constexpr const char* kBoxCaption = "QV Manager";

// The result codes of PassFiles: the hand-off's codes 0..5 and 6, no files.
inline constexpr int kPassFilesNoFiles = 6;

class CContextMenu {
 public:
  CContextMenu();
  ~CContextMenu();
  CContextMenu(const CContextMenu&) = delete;
  CContextMenu& operator=(const CContextMenu&) = delete;

  platform::HRESULT Initialize(const void* folder, platform::IDataObject* data, platform::HKEY key);
  platform::HRESULT QueryContextMenu(platform::HMENU menu, std::uint32_t index, std::uint32_t firstId,
                                     std::uint32_t lastId, std::uint32_t flags);
  platform::HRESULT GetCommandString(platform::UINT_PTR command, std::uint32_t kind, std::uint32_t* reserved,
                                     char* buffer, std::uint32_t size);
  platform::HRESULT InvokeCommand(const platform::CMINVOKECOMMANDINFO* info);

  void Localize();
  int PassFiles();

  const std::vector<std::string>& Files() const { return files_; }
  const std::string& LanguageFile() const { return languageFile_; }

 private:
  void DropSelection() { files_.clear(); }

  std::vector<std::string> files_;  // full paths in selection order (UTF-8, whole)
  platform::HBITMAP menuBitmap_;
  platform::UINT uploadMessage_ = 0;
  std::string languageFile_ = kLanguageNone;
  bool skippedAll_ = false;  // the last PassFiles had files, and the warning named every one
};

// The upload payload of a selection. A path that is not UTF-8 or longer than the payload's 260 UTF-16
// units is left out and named in `skipped` with its reason (cutting it could name another file). False
// when no file is left.
bool BuildUploadPayload(const std::vector<std::string>& files, std::vector<std::uint8_t>& payload,
                        std::vector<handoff::TSkippedPath>* skipped = nullptr);

// The menu item's bitmap (13 x 13, 24 bits per pixel).
platform::HBITMAP LoadMenuBitmap();

}  // namespace qv::shellext
