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

// No list of links comes near this (a million links take some 60 MB as CSV); a larger file is some other
// file, and reading it would hold the window and the memory for nothing.
constexpr std::size_t kMaxLinkFileBytes = std::size_t{64} << 20;

[[noreturn]] void RefuseLargeFile(const std::string& path) {
  throw EInOutError(EFBIG, TextFmt("SCanNotReadFile", {path, Format("the file is larger than %d MB, which no list "
                                                                    "of links is",
                                                                    {static_cast<int>(kMaxLinkFileBytes >> 20)})}));
}

// Opens the file and refuses one larger than any list of links; its size (0 when it has none, as a pipe).
std::size_t OpenLinkFile(const std::string& path, std::ifstream& in) {
  in.open(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    throw EInOutError(error, TextFmt("SCanNotOpenFile", {path, SysErrorText(error)}));
  }
  std::error_code ec;
  std::uintmax_t size = 0;
  if (std::filesystem::is_regular_file(path, ec)) size = std::filesystem::file_size(path, ec);
  if (ec) size = 0;
  if (size > kMaxLinkFileBytes) RefuseLargeFile(path);
  return static_cast<std::size_t>(size);
}

// Reads at most `most` bytes more onto `bytes`; true when the file's end was reached. The limit holds
// here too: a file that grows meanwhile, or one with no size, stops there.
bool ReadMore(std::ifstream& in, const std::string& path, std::string& bytes, std::size_t most) {
  char chunk[65536];
  for (std::size_t read = 0; read < most;) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, most - read)));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (bytes.size() + got > kMaxLinkFileBytes) RefuseLargeFile(path);
    bytes.append(chunk, got);
    read += got;
    if (in.bad()) {
      const int error = errno;
      throw EInOutError(error, TextFmt("SCanNotReadFile", {path, SysErrorText(error)}));
    }
    if (!in) return true;
  }
  return false;
}

// The intake's boxes are held back while a file is imported: its problems are told once, at the end.
class TErrorCollector {
 public:
  TErrorCollector(TLinkIntake& intake, std::function<void(const std::string&)> into) : intake_(intake) {
    saved_ = std::move(intake_.Hooks.ShowError);
    intake_.Hooks.ShowError = std::move(into);
  }
  ~TErrorCollector() { intake_.Hooks.ShowError = std::move(saved_); }
  TErrorCollector(const TErrorCollector&) = delete;
  TErrorCollector& operator=(const TErrorCollector&) = delete;

 private:
  TLinkIntake& intake_;
  std::function<void(const std::string&)> saved_;
};

// A text cut to at most `bytes` bytes and "...", never inside a UTF-8 character.
std::string CutShort(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "...";
}

// A listed text and, when it came more than once, how often.
std::string WithCount(std::string text, int count) {
  if (count > 1) text += " (\xC3\x97" + std::to_string(count) + ")";
  return text;
}

}  // namespace

void TLinkListFiles::TRepeats::Add(std::string_view text) {
  ++total_;
  const std::size_t hash = std::hash<std::string_view>{}(text);
  for (TEntry& entry : listed_) {
    // A long text is known by its length and hash: its start alone may be shared by many.
    if (entry.Length == text.size() && entry.Hash == hash && (text.size() > kShownBytes || entry.Shown == text)) {
      ++entry.Count;
      return;
    }
  }
  if (listed_.size() < kListed)
    listed_.push_back({CutShort(text, kShownBytes), text.size(), hash, 1});
  else
    more_ = true;
}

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
  TImport import;
  import.Path = path;
  import.File = std::make_unique<std::ifstream>();
  import.Bytes.reserve(OpenLinkFile(path, *import.File));
  Log(LOG_SYS, "MainForm", "ImportLinkFile: " + path);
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
    bool more = false;
    try {
      // The file is read a part per turn too: taking in 60 MB at once holds the window by itself.
      more = !import.Reader && !ReadSome(import) ? true : AddRecords(import);
    } catch (const std::exception& e) {
      // The file's rest is given up; what it added is still announced, and the files after it go in.
      LogException("ImportLinkFile", e);
      import.Unread = !import.Reader;
      // The rows' problems may come by the thousand and are cut short; the file's own names the file.
      if (import.Unread)
        import.ReadError = e.what();
      else
        import.Problems.Add(e.what());
    }
    if (!more) {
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

bool TLinkListFiles::ReadSome(TImport& import) {
  if (!ReadMore(*import.File, import.Path, import.Bytes, SliceBytes)) return false;
  import.File.reset();
  const TLinkListFormat format = TLinkListReader::FormatOf(import.Bytes);
  import.Scrambled = format == TLinkListFormat::Scrambled;
  import.Reader = std::make_unique<TLinkListReader>(std::move(import.Bytes), format);
  return true;
}

bool TLinkListFiles::AddRecords(TImport& import) {
  TErrorCollector collect(intake_, [&import](const std::string& text) { import.Problems.Add(text); });
  TLinkListReader& reader = *import.Reader;
  // A single record may be the whole file (a row of millions of commas, one quoted field): the reader
  // pauses inside it too, and goes on with it in the next slice.
  reader.PauseAfter(SliceBytes);
  for (std::size_t offered = 0; offered < kSliceRecords;) {
    const TReadStep step = reader.Next(import.Record);
    if (step != TReadStep::Done) return step == TReadStep::Paused;
    ++import.Total;
    if (AddRecord(import, import.Record)) ++offered;
  }
  return true;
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

bool TLinkListFiles::AddRecord(TImport& import, const TLinkRecord& record) {
  if (import.Scrambled) Hooks.ClearQueueSelection();
  // Identifiers from a file are checked before they become a link (no link is built from one that is
  // no identifier): a crafted one could otherwise point the item at another host.
  const std::string url = FileIdToUrl(record.FileId);
  if (url.empty()) {
    import.BadIds.Add(record.FileId);
    return false;
  }
  if (intake_.AddLink(url, record.Comment, record.Referer, true, false, preferences_.Folder)) ++import.Added;
  return true;
}

void TLinkListFiles::Finish(TImport& import) {
  const bool corrupted = import.Reader && import.Reader->Corrupted();
  import.Reader.reset();  // the file's text is not needed for the report
  std::vector<std::string> parts;
  if (!import.ReadError.empty()) parts.push_back(import.ReadError);
  if (corrupted) parts.push_back(TextFmt("SQvFileIsCorrrupted", {Text("SWrongSignature")}));
  for (const auto& problem : import.Problems.Listed()) parts.push_back(WithCount(problem.Shown, problem.Count));
  if (import.Problems.More()) parts.push_back("...");
  if (import.BadIds.Total() > 0) {
    std::string lines;
    for (const auto& id : import.BadIds.Listed())
      lines += WithCount(Text("SInvalidUrl") + " \"" + id.Shown + "\"", id.Count) + "\r\n";
    if (import.BadIds.More()) lines += "...\r\n";
    parts.push_back(TextFmt("SErrorWithSummary", {import.BadIds.Total(), lines}));
  }
  // A file that could not be read added nothing: its error is all there is to tell.
  if (!corrupted && !import.Unread) intake_.ShowAddedCount(import.Added, import.Total);
  // Even a damaged file announces what it added, so nothing stays in "checking".
  if (!import.Unread && intake_.Hooks.PostCheckInfo) intake_.Hooks.PostCheckInfo();
  if (parts.empty()) return;
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += "\r\n";
    text += part;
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
