#include "engine/download/download_manager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <utility>
#include <algorithm>

#include "engine/download/download_list.h"
#include "engine/core/errors.h"
#include "engine/core/format.h"
#include "engine/service/qv_regexp.h"
#include "engine/service/url_text.h"
#include "engine/log/log.h"
#include "engine/download/qv_file.h"
#include "engine/core/texts.h"
#include "engine/core/path_text.h"
#include "engine/core/sys_error.h"
#include "engine/core/text_ops.h"
#include "engine/core/unique_fd.h"

namespace qv {
namespace {

bool ReadAllAt(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset, std::size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, data + got, size - got, offset + static_cast<std::int64_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A stored text shown in a report: control characters become "?".
std::string MaskControls(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text.size() > 80 ? text.substr(0, 80) + "..." : text;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

TDownloadManager::TDownloadManager() = default;

TDownloadManager::~TDownloadManager() {
  FlushSegmentMaps();
  index_.clear();
  items_.clear();  // closes every open file
}

bool TDownloadManager::Add(const std::string& fileId) {
  if (index_.count(fileId)) return false;
  items_.push_back(std::make_unique<TFileData>(this, fileId));
  index_.emplace(fileId, items_.back().get());
  return true;
}

TFileData* TDownloadManager::FindById(const std::string& fileId) const {
  auto it = index_.find(fileId);
  return it == index_.end() ? nullptr : it->second;
}

void TDownloadManager::Delete(const std::string& fileId) {
  auto it = index_.find(fileId);
  if (it == index_.end()) return;
  TFileData* item = it->second;
  // Only the item's own partial file is removed: a finished item keeps its old temporary name, which a
  // later download may have taken since. The open handle proves which file is ours.
  if (item->FileHandle != -1 && !item->TempFileName.empty()) {
    struct stat open {}, named {};
    if (::fstat(item->FileHandle, &open) == 0 && ::stat(item->TempFileName.c_str(), &named) == 0 &&
        open.st_dev == named.st_dev && open.st_ino == named.st_ino)
      ::unlink(item->TempFileName.c_str());
  }
  item->CloseFile();
  index_.erase(it);
  for (auto p = items_.begin(); p != items_.end(); ++p) {
    if (p->get() == item) {
      items_.erase(p);
      break;
    }
  }
}

void TDownloadManager::FlushSegmentMaps() {
  // Downloading items, and any other item whose map changed since its last flush (a pause or an
  // error takes the item out of fsDownloading before the flush would see it).
  for (auto& item : items_) {
    if (!item->QvFile || item->FileHandle == -1) continue;
    if (item->State != fsDownloading && !item->MapDirty) continue;
    item->QvFile->WriteSegmentMap(item->FileHandle);
    item->MapDirty = false;
  }
}

TFileData& TDownloadManager::OpenQvFile(const std::string& path) {
  // Closed unless adopted: every failure below leaves nothing open.
  TUniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.Get() < 0 || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
    throw EVyqError(TextFmt("SCanNotOpenFile", {path, SysErrorText(errno)}));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) throw EVyqError(TextFmt("SCanNotReadFile", {path, SysErrorText(errno)}));
  const std::int64_t length = st.st_size;
  const std::string corrupted = TextFmt("SQvFileIsCorrrupted", {path});
  if (!S_ISREG(st.st_mode) || length < static_cast<std::int64_t>(TQvFile::kTrailerSize))
    throw EVyqError(corrupted);

  auto qv = std::make_unique<TQvFile>();
  std::size_t got = 0;
  if (!ReadAllAt(fd.Get(), qv->Image.data(), TQvFile::kTrailerSize, length - TQvFile::kTrailerSize, got))
    throw EVyqError(TextFmt("SCanNotReadFile", {path, SysErrorText(errno)}));
  // Every value is checked before it sizes a buffer or reaches a link: a .qv file may come from anywhere.
  if (got < TQvFile::kTrailerSize || !IsSoundTrailer(*qv, length) || !IsValidFileId(qv->FileId()))
    throw EVyqError(corrupted);
  const std::string id = qv->FileId();
  if (FindById(id)) throw EVyqError(TextFmt("SFileAlreadyExists", {id}));

  const std::int32_t count = qv->SegmentCount();
  std::vector<std::uint8_t> bitmap(qv->BitmapReadBytes(), 0);
  if (!ReadAllAt(fd.Get(), bitmap.data(), bitmap.size(), qv->BitmapOffset(), got))
    throw EVyqError(TextFmt("SCanNotReadFile", {path, SysErrorText(errno)}));
  if (got < bitmap.size()) throw EVyqError(corrupted);

  Add(id);
  TFileData& item = *FindById(id);
  item.FileSize = qv->BitmapOffset();
  item.SegmentSize = qv->SegmentSize();
  item.FileName = BaseName(path);
  item.TempFileName = path;
  item.Url = FileIdToUrl(id);
  item.Bits.assign(static_cast<std::size_t>(count), false);
  item.DoneSegments = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (bitmap[static_cast<std::size_t>(i) / 8] & (1u << (i % 8))) {
      item.Bits[i] = true;
      ++item.DoneSegments;
    }
  }
  qv->Owner = &item;
  item.QvFile = std::move(qv);
  item.FileHandle = fd.Release();
  item.State = fsWaiting;
  return item;
}

void TDownloadManager::SpeedTick() {
  for (auto& item : items_) item->SecondTick();
}

void TDownloadManager::RestCycleTick(int threads, const std::function<void(TFileData&)>& startExtraThreads) {
  // Index-based: starting streams may not add or remove items, but stay safe if it does.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    TFileData& item = *items_[i];
    if (item.State != fsDownloading || item.ThreadCount >= threads) continue;
    if (item.RestCycle > 0) {
      --item.RestCycle;
      LogFmt(LOG_REST, item.FileId, "Decrement rest cycle, new value = %d", {item.RestCycle});
    } else if (startExtraThreads) {
      startExtraThreads(item);
    }
  }
}

void TDownloadManager::SaveList(std::ostream& out) const {
  std::vector<TFileData*> order;
  if (ItemsInDisplayOrder) {
    order = ItemsInDisplayOrder();
  } else {
    for (auto& item : items_) order.push_back(item.get());
  }
  for (TFileData* item : order) {
    if (!item) continue;
    TDownloadListRecord r;
    r.FileId = item->FileId;
    r.FileSize = item->FileSize;
    r.State = item->State;
    r.Comment = item->Comment;
    r.Url = item->Url;
    r.Reserved = item->Reserved;
    r.FileName = item->FileName;
    r.SizeText = item->SizeText;
    r.TempFileName = item->TempFileName;
    r.Referer = item->Referer;
    r.Folder = item->Folder;
    r.LinkPassword = item->LinkPassword;
    r.Scheduled = item->Scheduled;
    WriteDownloadRecord(out, r);
  }
  WriteDownloadListEnd(out);
}

bool TDownloadManager::LoadList(std::istream& in) {
  LoadRepairs.clear();
  for (;;) {
    TDownloadListRecord r;
    switch (ReadDownloadRecord(in, r)) {
      case TRecordRead::End: return true;
      case TRecordRead::Damaged: return false;
      case TRecordRead::Record: break;
    }
    // An identifier goes into the service's addresses with the account's login: only the one form.
    if (!IsValidFileId(r.FileId)) {
      LoadRepairs.push_back(Format("the download list holds \"%s\", which is no file identifier; it was left out",
                                   {MaskControls(r.FileId)}));
      continue;
    }
    // Identifiers differ by more than letter case: a second record of one item would give it a second
    // list row that outlives the item.
    if (FindById(r.FileId)) {
      LoadRepairs.push_back(
          Format("the download list holds the file %s twice; the second record was left out", {r.FileId}));
      continue;
    }
    TFileData* item = nullptr;
    if (r.TempFileName.empty() || r.State == fsDone) {
      Add(r.FileId);
      item = FindById(r.FileId);
    } else if (FileExists(r.TempFileName)) {
      try {
        item = &OpenQvFile(r.TempFileName);
      } catch (const std::exception& e) {
        if (ReportError) ReportError(e.what());
        continue;
      }
    } else {
      std::string lost = r.TempFileName;
      r.TempFileName.clear();
      Add(r.FileId);
      item = FindById(r.FileId);
      item->ErrorText = TextFmt("SCanNotFindFile", {lost});
    }

    // A damaged state byte must not reach the state machine; such an item waits for the user.
    item->State = IsValidFileState(r.State) ? static_cast<TFileState>(r.State) : fsPaused;
    if (!IsValidFileState(r.State))
      LoadRepairs.push_back(Format("the file %s had the unknown state %d; it was paused", {r.FileId, int(r.State)}));
    // The partial file's trailer knows the size its map was made for; a record never overrides it.
    if (r.FileSize < -1)
      LoadRepairs.push_back(item->QvFile ? Format("the file %s had the size %d; its partial file's size %d is used",
                                                  {r.FileId, r.FileSize, item->FileSize})
                                         : Format("the file %s had the size %d; its size is asked again",
                                                  {r.FileId, r.FileSize}));
    if (!item->QvFile) item->FileSize = r.FileSize < -1 ? -1 : r.FileSize;
    item->Comment = r.Comment;
    item->Url = r.Url.rfind("http://", 0) == 0 ? r.Url : "http://" + r.Url;
    item->Reserved = r.Reserved;
    item->FileName = r.FileName;
    item->SizeText = r.SizeText;
    item->TempFileName = r.TempFileName;
    item->Referer = CleanReferer(r.Referer);  // a list saved before the cleaning knew a form may hold a login
    item->Folder = r.Folder;
    item->LinkPassword = r.LinkPassword;
    item->PasswordState = r.LinkPassword.empty() ? pcsNone : pcsRequired;
    item->Scheduled = r.Scheduled;
    // A transfer that was running waits to start again; an item that failed gets another chance: it
    // comes back paused, which the user's Start and the scheduler's window both resume.
    if (IsActiveState(item->State)) item->State = fsWaiting;
    if (item->State == fsError) item->State = fsPaused;
    if (AddListNode) AddListNode(*item);
  }
}

}  // namespace qv
