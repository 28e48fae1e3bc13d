// Importing and exporting link-list files: every record of an imported file becomes an item through the
// intake's AddLink (selected, on hold, into the settings' folder), and each import announces its batch
// once (KEL_CHECK_INFO), whichever way it ends. Exports write the identifiers, referrers and comments of
// the given items, scrambled or as CSV by the chosen file's extension.
//
// Problems of one file (a forbidden CSV character, identifiers that are not the service's) are told in
// one box at the end of its import, never one box per row. Knows no widget; user-interface thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/profile/preferences.h"
#include "ui/intake/link_list_format.h"

namespace qv {

class TFileData;
class TLinkIntake;

struct TLinkListHooks {
  // The queue list's selection is cleared before each record of a scrambled file.
  std::function<void()> ClearQueueSelection = [] {};
  std::function<void(const std::string& text)> ShowError = [](const std::string&) {};
};

class TLinkListFiles {
 public:
  TLinkListFiles(TLinkIntake& intake, TPreferences& preferences, TLinkListHooks hooks = {});

  TLinkListHooks Hooks;

  void ImportLinkFiles(const std::vector<std::string>& paths);
  // Raises EInOutError when the file cannot be read.
  void ImportLinkFile(const std::string& path);
  // SExportErrorNoItem when `items` is empty; otherwise asks for the file (nullopt: cancelled) and writes
  // it whole (an old file is replaced only once the new one is complete). False when nothing was written.
  bool ExportLinks(const std::vector<const TFileData*>& items,
                   const std::function<std::optional<std::string>()>& askPath);

  static std::vector<TLinkRecord> RecordsOf(const std::vector<const TFileData*>& items);

 private:
  // Adds the records; returns the problems to tell (empty when none).
  std::vector<std::string> AddRecords(const std::vector<TLinkRecord>& records, bool clearSelection, int& added);

  TLinkIntake& intake_;
  TPreferences& preferences_;
};

}  // namespace qv
