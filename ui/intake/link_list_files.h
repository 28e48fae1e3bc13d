// Importing and exporting link-list files: every record of an imported file becomes an item through the
// intake's AddLink (selected, on hold, into the settings' folder), and each import announces its batch
// once (KEL_CHECK_INFO), whichever way it ends. Exports write the identifiers, referrers and comments of
// the given items, scrambled or as CSV by the chosen file's extension.
//
// Problems of one file (a forbidden CSV character, identifiers that are not the service's) are told in
// one box at the end of its import, never one box per row: the number of refused identifiers, then the
// first few distinct ones, each with how often it came (a million empty lines make one line of the box).
// Knows no widget; user-interface thread only.
//
// A file is read a record at a time as it is added, never held as a list of records: it costs its own
// size however many rows it has. A long file is read and then added a slice at a time, each slice in its
// own turn of the event loop (when the `Later` hook is set), so the window stays responsive while ten
// thousand links go in. A slice reads kSliceBytes of the file from the disk, or adds records until
// kSliceRecords were offered to the intake or kSliceBytes of the text were read, whichever comes first
// (refused rows cost little, but a file may hold millions); it stops inside a record when the record is
// that long, and the next slice goes on with it. Its count balloon, its announcement and its box come
// after its last slice; files imported meanwhile follow in order.
#pragma once

#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // Raises EInOutError when the file cannot be opened, or is larger than any list of links (64 MB); an
  // error while it is read is told in its box.
  void ImportLinkFile(const std::string& path);
  // SExportErrorNoItem when `items` is empty; otherwise asks for the file (nullopt: cancelled) and writes
  // it whole (an old file is replaced only once the new one is complete). False when nothing was written.
  bool ExportLinks(const std::vector<const TFileData*>& items,
                   const std::function<std::optional<std::string>()>& askPath);

  static std::vector<TLinkRecord> RecordsOf(const std::vector<const TFileData*>& items);

  // Records offered to the intake per slice of a long file, and the most of the file read (from the disk,
  // and then as records) in one slice.
  static constexpr std::size_t kSliceRecords = 500;
  static constexpr std::size_t kSliceBytes = std::size_t{1} << 20;
  // The bytes of a slice for this object (tests make it small, to cut records anywhere).
  std::size_t SliceBytes = kSliceBytes;

 private:
  // Repeated texts counted once each: the first kListed distinct ones are kept, cut short when long, with
  // how often each came; later distinct ones are only counted.
  class TRepeats {
   public:
    static constexpr std::size_t kListed = 20;
    static constexpr std::size_t kShownBytes = 80;
    struct TEntry {
      std::string Shown;  // the text, or its start and "..." when longer than kShownBytes
      std::size_t Length = 0;
      std::size_t Hash = 0;
      int Count = 0;
    };
    void Add(std::string_view text);
    int Total() const { return total_; }
    const std::vector<TEntry>& Listed() const { return listed_; }
    // Distinct texts beyond the listed ones came.
    bool More() const { return more_; }

   private:
    std::vector<TEntry> listed_;
    int total_ = 0;
    bool more_ = false;
  };

  // One file on its way in.
  struct TImport {
    std::string Path;
    std::unique_ptr<std::ifstream> File;      // while the file is read
    std::string Bytes;                        // what was read of it so far
    bool Unread = false;                      // reading failed: nothing was added
    std::string ReadError;                    // why, told whole: it names the file
    std::unique_ptr<TLinkListReader> Reader;  // once the file is read
    TLinkRecord Record;  // the record being added; its fields' memory serves the next one
    bool Scrambled = false;
    int Total = 0;
    int Added = 0;
    TRepeats Problems;  // boxes of the intake and failures, as texts
    TRepeats BadIds;    // identifiers refused before they became a link
  };

  // Adds the next slice of the first file; finishes it after its last slice and goes on with the next.
  void AddSlice();
  void ScheduleSlice();
  // Reads the next part of the file; true when it is read whole and its reader is made.
  bool ReadSome(TImport& import);
  // Adds the next slice of `import`; false when its records are used up.
  bool AddRecords(TImport& import);
  // True when the record was offered to the intake.
  bool AddRecord(TImport& import, const TLinkRecord& record);
  void Finish(TImport& import);

  TLinkIntake& intake_;
  TPreferences& preferences_;
  std::deque<TImport> imports_;
  bool sliceScheduled_ = false;
  // A scheduled slice finds this gone when the object went first, and does nothing.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace qv
