// Importing and exporting link-list files: every record of an imported file becomes an item through the
// intake's AddLink (selected, on hold, into the settings' folder), and each import announces its batch
// once (KEL_CHECK_INFO), whichever way it ends. Exports write the identifiers, referrers and comments of
// the given items, scrambled or as CSV by the chosen file's extension.
//
// Problems of one file (a forbidden CSV character, identifiers that are not the service's) are told in
// one box at the end of its import, never one box per row. Knows no widget; user-interface thread only.
//
// A long file is added a slice of records at a time, each slice in its own turn of the event loop (when
// the `Later` hook is set), so the window stays responsive while ten thousand links go in. Its count
// balloon, its announcement and its box come after its last slice; files imported meanwhile follow in
// order.
#pragma once

#include <deque>
#include <functional>
#include <memory>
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
  // Runs `step` in a later turn of the event loop. Empty: a file's slices all run at once.
  std::function<void(std::function<void()> step)> Later;
};

class TLinkListFiles {
 public:
  TLinkListFiles(TLinkIntake& intake, TPreferences& preferences, TLinkListHooks hooks = {});

  TLinkListHooks Hooks;

  void ImportLinkFiles(const std::vector<std::string>& paths);
  // Raises EInOutError when the file cannot be read, or is larger than any list of links (64 MB).
  void ImportLinkFile(const std::string& path);
  // SExportErrorNoItem when `items` is empty; otherwise asks for the file (nullopt: cancelled) and writes
  // it whole (an old file is replaced only once the new one is complete). False when nothing was written.
  bool ExportLinks(const std::vector<const TFileData*>& items,
                   const std::function<std::optional<std::string>()>& askPath);

  static std::vector<TLinkRecord> RecordsOf(const std::vector<const TFileData*>& items);

  // Records added per slice of a long file.
  static constexpr std::size_t kSliceRecords = 500;

 private:
  // One file on its way in.
  struct TImport {
    std::vector<TLinkRecord> Records;
    std::size_t Next = 0;  // the first record not added yet
    bool Scrambled = false;
    bool Corrupted = false;
    int Added = 0;
    std::vector<std::string> Problems;
    std::vector<std::string> BadIds;
  };

  // Adds the next slice of the first file; finishes it after its last slice and goes on with the next.
  void AddSlice();
  void ScheduleSlice();
  void AddRecord(TImport& import, const TLinkRecord& record);
  void Finish(TImport& import);

  TLinkIntake& intake_;
  TPreferences& preferences_;
  std::deque<TImport> imports_;
  bool sliceScheduled_ = false;
  // A scheduled slice finds this gone when the object went first, and does nothing.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace qv
