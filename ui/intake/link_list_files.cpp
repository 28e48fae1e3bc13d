#include "ui/intake/link_list_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/core/closing_flag.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/core/sys_error.h"
#include "engine/core/text_file.h"
#include "engine/core/texts.h"
#include "engine/download/file_data.h"
#include "engine/log/log.h"
#include "engine/service/qv_regexp.h"
#include "ui/intake/link_intake.h"

namespace qv {
namespace {

// Identifiers named in the summary of a damaged file; the rest are only counted.
constexpr std::size_t kListedBadIds = 20;

// No list of links comes near this (a million links take some 60 MB as CSV); a larger file is some other
// file, and reading it would hold the window and the memory for nothing.
constexpr std::size_t kMaxLinkFileBytes = std::size_t{64} << 20;

[[noreturn]] void RefuseLargeFile(const std::string& path) {
  throw EInOutError(EFBIG, TextFmt("SCanNotReadFile", {path, Format("the file is larger than %d MB, which no list "
                                                                    "of links is",
                                                                    {static_cast<int>(kMaxLinkFileBytes >> 20)})}));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    throw EInOutError(error, TextFmt("SCanNotOpenFile", {path, SysErrorText(error)}));
  }
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > kMaxLinkFileBytes && !ec)
    RefuseLargeFile(path);
  // Read with the limit too: a file that grows meanwhile, or one with no size (a pipe), stops there.
  std::string bytes;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    if (bytes.size() + static_cast<std::size_t>(in.gcount()) > kMaxLinkFileBytes) RefuseLargeFile(path);
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    const int error = errno;
    throw EInOutError(error, TextFmt("SCanNotReadFile", {path, SysErrorText(error)}));
  }
  return bytes;
}

// The intake's boxes are held back while a file is imported: its problems are told once, at the end.
class TErrorCollector {
 public:
  TErrorCollector(TLinkIntake& intake, std::vector<std::string>& into) : intake_(intake) {
    saved_ = std::move(intake_.Hooks.ShowError);
    intake_.Hooks.ShowError = [&into](const std::string& text) { into.push_back(text); };
  }
  ~TErrorCollector() { intake_.Hooks.ShowError = std::move(saved_); }
  TErrorCollector(const TErrorCollector&) = delete;
  TErrorCollector& operator=(const TErrorCollector&) = delete;

 private:
  TLinkIntake& intake_;
  std::function<void(const std::string&)> saved_;
};

}  // namespace

TLinkListFiles::TLinkListFiles(TLinkIntake& intake, TPreferences& preferences, TLinkListHooks hooks)
    : Hooks(std::move(hooks)), intake_(intake), preferences_(preferences) {}

void TLinkListFiles::ImportLinkFiles(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    // One unreadable file must not keep the others out.
    try {
      ImportLinkFile(path);
    } catch (const std::exception& e) {
      LogException("ImportLinkFiles", e);
      Hooks.ShowError(e.what());
    }
  }
}

void TLinkListFiles::ImportLinkFile(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  Log(LOG_SYS, "MainForm", "ImportLinkFile: " + path);
  TImport import;
  import.Scrambled = HasQvLinkSignature(bytes);
  if (import.Scrambled) {
    import.Records = ParseQvLinks(bytes);
  } else {
    TCsvLinks csv = ParseCsvLinks(bytes);
    import.Records = std::move(csv.Records);
    import.Corrupted = csv.Corrupted;
  }
  imports_.push_back(std::move(import));
  // A file imported while another is still going in waits for it, so the items keep the files' order.
  if (imports_.size() == 1 && !sliceScheduled_) AddSlice();
}

void TLinkListFiles::AddSlice() {
  do {
    if (imports_.empty()) return;
    if (IsClosing()) {
      imports_.clear();
      return;
    }
    TImport& import = imports_.front();
    bool failed = false;
    try {
      const std::size_t end = std::min(import.Next + kSliceRecords, import.Records.size());
      TErrorCollector collect(intake_, import.Problems);
      while (import.Next < end) AddRecord(import, import.Records[import.Next++]);
    } catch (const std::exception& e) {
      // The file's rest is given up; what it added is still announced, and the files after it go in.
      LogException("ImportLinkFile", e);
      import.Problems.push_back(e.what());
      failed = true;
    }
    if (failed || import.Next == import.Records.size()) {
      TImport done = std::move(import);
      imports_.pop_front();
      try {
        Finish(done);
      } catch (const std::exception& e) {
        LogException("ImportLinkFile", e);
      }
    }
  } while (!imports_.empty() && !Hooks.Later);
  if (!imports_.empty()) ScheduleSlice();
}

void TLinkListFiles::ScheduleSlice() {
  if (sliceScheduled_) return;  // a box of a finished file may have run a slice in its own loop
  sliceScheduled_ = true;
  Hooks.Later([this, alive = std::weak_ptr<char>(alive_)] {
    if (alive.expired()) return;
    sliceScheduled_ = false;
    AddSlice();
  });
}

void TLinkListFiles::AddRecord(TImport& import, const TLinkRecord& record) {
  if (import.Scrambled) Hooks.ClearQueueSelection();
  // Identifiers from a file are checked before they become a link: a crafted one could otherwise
  // point the item at another host.
  if (!IsValidFileId(record.FileId)) {
    import.BadIds.push_back(record.FileId);
    return;
  }
  if (intake_.AddLink(FileIdToUrl(record.FileId), record.Comment, record.Referer, true, false, preferences_.Folder))
    ++import.Added;
}

void TLinkListFiles::Finish(TImport& import) {
  std::vector<std::string>& problems = import.Problems;
  if (!import.BadIds.empty()) {
    std::string lines;
    for (std::size_t i = 0; i < import.BadIds.size() && i < kListedBadIds; ++i)
      lines += Text("SInvalidUrl") + " \"" + import.BadIds[i] + "\"\r\n";
    if (import.BadIds.size() > kListedBadIds) lines += "...\r\n";
    problems.push_back(TextFmt("SErrorWithSummary", {static_cast<int>(import.BadIds.size()), lines}));
  }
  if (!import.Corrupted) intake_.ShowAddedCount(import.Added, static_cast<int>(import.Records.size()));
  // Even a damaged file announces what it added, so nothing stays in "checking".
  if (intake_.Hooks.PostCheckInfo) intake_.Hooks.PostCheckInfo();
  if (import.Corrupted) problems.insert(problems.begin(), TextFmt("SQvFileIsCorrrupted", {Text("SWrongSignature")}));
  if (problems.empty()) return;
  std::string text;
  for (const auto& problem : problems) {
    if (!text.empty()) text += "\r\n";
    text += problem;
  }
  Hooks.ShowError(text);
}

std::vector<TLinkRecord> TLinkListFiles::RecordsOf(const std::vector<const TFileData*>& items) {
  std::vector<TLinkRecord> records;
  for (const TFileData* item : items)
    if (item) records.push_back({item->FileId, item->Referer, item->Comment});
  return records;
}

bool TLinkListFiles::ExportLinks(const std::vector<const TFileData*>& items,
                                 const std::function<std::optional<std::string>()>& askPath) {
  if (items.empty()) {
    Hooks.ShowError(Text("SExportErrorNoItem"));
    return false;
  }
  const auto path = askPath ? askPath() : std::nullopt;
  if (!path || path->empty()) return false;
  const auto records = RecordsOf(items);
  WriteTextFile(*path, IsCsvLinkFileName(*path) ? FormatCsvLinks(records) : FormatQvLinks(records));
  Log(LOG_SYS, "MainForm", "ExportLinks: " + std::to_string(records.size()) + " to " + *path);
  return true;
}

}  // namespace qv
