/*
 * Implements the Account tab controller. Known files live in files_, keyed by IdStr and tagged
 * with the folder whose answer listed them, folders live in folders_, and nodes_ holds the rows of
 * the shown folder only. Refresh shows what is known and queues one file-list request per folder
 * until ForceRefresh; the answer arrives through the bound message window and is merged, and the
 * rows are rebuilt and sorted. Each replacement of the rows is bracketed by BeforeReset and
 * AfterReset. Removal edits the local lists first and then queues the delete requests.
 */
#include "ui/account/account_controller.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <numeric>

#include "engine/core/byte_count.h"
#include "engine/core/date_time.h"
#include "engine/core/texts.h"
#include "engine/upload/ftp_worker.h"
#include "ui/common/message_window.h"

namespace qv {
namespace {

// "yyyy-mm-dd hh:nn:ss": the service gives its dates without a zone and they are kept as read.
std::string DateText(TDateTime t) {
  // gmtime_r applies no local offset, so the text shows the stored value unchanged.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return FormatDateTime(parts);
}

// After the last dot: "a.tar.gz" gives "gz", and "notes." or a name without a dot gives "".
std::string ExtOf(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// One identifier or key per line, as the worker's delete requests take them.
std::string Lines(const std::vector<std::string>& values) {
  // Every value ends with CRLF, the last included: {"12","34"} gives "12\r\n34\r\n".
  std::string text;
  for (const auto& v : values) text += v + "\r\n";
  return text;
}

}  // namespace

// Only the two identifiers are taken here; FilesReceived calls Update right after for the rest.
TFileInAcount::TFileInAcount(const TAcountFileInfo& info) {
  Key = info.Key;
  IdStr = info.IdStr;
}

void TFileInAcount::Update(const TAcountFileInfo& info, std::string typeName) {
  Added = info.Added;
  FileName = info.FileName;
  Password = info.Password;
  Size = info.Size;
  Expires = info.Expires;
  DownloadCount = info.DownloadCount;
  Ext = ExtOf(FileName);
  TypeName = std::move(typeName);
}

TAcountListManager::TAcountListManager() {
  // Each request goes to the worker with nullptr as the fourth argument; tests can replace these
  // hooks.
  Hooks.QueueAcountFiles = [](platform::HWND w, const std::string& user, const std::string& pass, std::int64_t folder) {
    qv::QueueAcountFiles(w, user, pass, nullptr, folder);
  };
  Hooks.QueueAddFolder = [](platform::HWND w, const std::string& user, const std::string& pass, const std::string& name) {
    qv::QueueAddFolder(w, user, pass, nullptr, name);
  };
  Hooks.QueueFileDelete = [](platform::HWND w, const std::string& user, const std::string& pass, const std::string& keys) {
    qv::QueueFileDelete(w, user, pass, nullptr, keys);
  };
  Hooks.QueueFolderDelete = [](platform::HWND w, const std::string& user, const std::string& pass, const std::string& ids) {
    qv::QueueFolderDelete(w, user, pass, nullptr, ids);
  };
  window_ = std::make_unique<TMessageWindow>();
  // Worker answers reach the controller only through this binding, so requests name Window() as
  // their destination.
  window_->Bind(FtpUploadMessageId(), [this](platform::WPARAM w, platform::LPARAM) {
    HandleMessage(AdoptFtpUploadMessage(w));
    return platform::LRESULT{0};
  });
}

TAcountListManager::~TAcountListManager() = default;

platform::HWND TAcountListManager::Window() const { return window_->Handle(); }

const TFileInAcount* TAcountListManager::FindFile(const std::string& idStr) const {
  auto it = files_.find(idStr);
  return it == files_.end() ? nullptr : it->second.get();
}

void TAcountListManager::BeginBusy() {
  // BusyChanged fires only on the step from 0 to 1, and in EndBusy from 1 to 0.
  if (++busy_ == 1) Hooks.BusyChanged();
}

void TAcountListManager::EndBusy() {
  if (busy_ == 0) return;  // an answer nobody asked for does not make the count negative
  if (--busy_ == 0) Hooks.BusyChanged();
}

// Rows are rebuilt from known data at once; a folder already asked for is not asked again, nor is
// the busy count raised, until ForceRefresh drops it from requested_.
void TAcountListManager::Refresh() {
  Rebuild();
  if (requested_.count(currentFolder_)) return;
  BeginBusy();
  Hooks.QueueAcountFiles(Window(), UserName, Password, currentFolder_);
  requested_.insert(currentFolder_);
}

void TAcountListManager::ForceRefresh() {
  requested_.erase(currentFolder_);
  Refresh();
}

void TAcountListManager::MakeFolder(const std::string& name) { Hooks.QueueAddFolder(Window(), UserName, Password, name); }

void TAcountListManager::HandleMessage(std::unique_ptr<TFtpUploadMessage> message) {
  if (!message) return;
  if (message->Kind == fmkAcountFiles)
    FilesReceived(*message);
  else if (message->Kind == fmkAcountFolders)
    FoldersReceived(*message);
}

// Each files answer ends one busy step, matching the BeginBusy in Refresh. Listed files are added
// or updated and moved to the answer's folder. For example, if folder 5 held A and B and the
// answer lists B and C, A is erased and C added.
void TAcountListManager::FilesReceived(const TFtpUploadMessage& m) {
  EndBusy();
  for (auto& [id, f] : files_) f->Seen = false;
  for (const auto& info : ParseAcountFileList(m.Body)) {
    auto it = files_.find(info->IdStr);
    if (it == files_.end()) {
      auto file = std::make_unique<TFileInAcount>(*info);
      // The icon is looked up only when a file first appears; the type name is refreshed on every
      // answer.
      file->ImageIndex = Hooks.ImageIndexOf(info->FileName);
      it = files_.emplace(info->IdStr, std::move(file)).first;
    }
    it->second->Update(*info, Hooks.TypeNameOf(info->FileName));
    it->second->FolderId = m.FolderId;
    it->second->Seen = true;
  }
  // A file of that folder missing from its answer is gone from the account.
  for (auto it = files_.begin(); it != files_.end();)
    it = it->second->FolderId == m.FolderId && !it->second->Seen ? files_.erase(it) : std::next(it);
  // Answers for other folders only update files_; the rows are left alone.
  if (m.FolderId == currentFolder_) Rebuild();
}

// Only a failed folder answer ends a busy step; a successful one is parsed into folders_ and the
// rows are rebuilt.
void TAcountListManager::FoldersReceived(const TFtpUploadMessage& m) {
  if (!m.ErrorText.empty()) {
    EndBusy();
    return;
  }
  ParseAcountFolderList(m.Body, folders_);
  Rebuild();
}

// Every node is new, so any selection is lost. The root shows all folders and then its files; any
// other folder shows ".." and then its files.
void TAcountListManager::Rebuild() {
  Hooks.BeforeReset();
  nodes_.clear();
  if (currentFolder_ != 0) {
    nodes_.push_back({true, {}, 0, "..", false});
  } else {
    for (const auto& f : folders_) nodes_.push_back({true, {}, f.Number, f.Name, false});
  }
  for (const auto& [id, f] : files_)
    if (f->FolderId == currentFolder_) nodes_.push_back({false, id, 0, {}, false});
  Sort();
  Hooks.AfterReset();
}

// A file whose IdStr is unknown gets a key with File left null.
TAcountNodeKey TAcountListManager::KeyOf(const TAcountItem& node) const {
  TAcountNodeKey key;
  key.IsFolder = node.IsFolder;
  if (node.IsFolder) {
    key.FolderName = node.FolderName;
  } else if (const TFileInAcount* file = FindFile(node.IdStr)) {
    key.File = file;
    key.Ext = file->Ext;
    key.TypeName = file->TypeName;
  }
  return key;
}

// Keys are computed once before sorting, so the comparison does no lookups. order[i] is the old
// index of new row i: names [b, a, c] ascending give [1, 0, 2]. The stable sort keeps the earlier
// order for equal keys.
std::vector<int> TAcountListManager::Sort() {
  std::vector<TAcountNodeKey> keys;
  keys.reserve(nodes_.size());
  for (const auto& n : nodes_) keys.push_back(KeyOf(n));
  std::vector<int> order(nodes_.size());
  std::iota(order.begin(), order.end(), 0);
  // Ascending by the comparison, reversed for descending; the comparison turns the folder rules round
  // then, so folders stay first and by name ascending either way.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int c = CompareAcountNodes(keys[a], keys[b], sortColumn_, descending_);
    return descending_ ? c > 0 : c < 0;
  });
  std::vector<TAcountItem> sorted;
  sorted.reserve(nodes_.size());
  for (int i : order) sorted.push_back(std::move(nodes_[static_cast<std::size_t>(i)]));
  nodes_ = std::move(sorted);
  return order;
}

std::vector<int> TAcountListManager::SortBy(int column, bool descending) {
  sortColumn_ = column;
  descending_ = descending;
  return Sort();
}

// The rows are reordered, so the view is reset around the sort.
void TAcountListManager::HeaderClick(int column) {
  if (column == sortColumn_) {
    descending_ = !descending_;
  } else {
    sortColumn_ = column;
    descending_ = false;
  }
  Hooks.BeforeReset();
  Sort();
  Hooks.AfterReset();
}

std::string TAcountListManager::CellText(int row, int column) const {
  const TAcountItem& node = Node(row);
  if (node.IsFolder) return column == acFileName ? node.FolderName : std::string();
  const TFileInAcount* f = FindFile(node.IdStr);
  if (!f) return "?";
  switch (column) {
    case acFileName: return f->FileName;
    case acIdStr: return f->IdStr;
    case acSize: return FormatByteCount("", f->Size);
    case acAdded: return DateText(f->Added);
    case acExpires: return DateText(f->Expires);
    // The password itself is never shown, only whether one is set.
    case acPassword: return f->Password.empty() ? std::string() : "***";
    case acExt: return f->Ext;
    case acTypeName: return f->TypeName;
    case acDownloadCount: return std::to_string(f->DownloadCount);
    default: return "???";
  }
}

int TAcountListManager::ImageIndex(int row, int column) const {
  if (column != acFileName) return -1;
  const TAcountItem& node = Node(row);
  if (node.IsFolder) return Hooks.FolderImageIndex();
  const TFileInAcount* f = FindFile(node.IdStr);
  return f ? f->ImageIndex : -1;
}

// Out-of-range rows are ignored; no hook runs, since the view itself reported this selection.
void TAcountListManager::SetSelected(int row, bool selected) {
  if (row < 0 || row >= RowCount()) return;
  nodes_[static_cast<std::size_t>(row)].Selected = selected;
}

// The hooks run so the view's check box and the actions follow a change made through the check
// box.
void TAcountListManager::SetChecked(int row, bool checked) {
  if (row < 0 || row >= RowCount()) return;
  nodes_[static_cast<std::size_t>(row)].Selected = checked;
  Hooks.SelectionChanged(row);
  Hooks.RefreshActions();
}

// Only the first selected node in row order counts; a file there does nothing.
void TAcountListManager::OpenSelected() {
  auto first = std::find_if(nodes_.begin(), nodes_.end(), [](const TAcountItem& n) { return n.Selected; });
  if (first == nodes_.end() || !first->IsFolder) return;
  // The current folder is a 32-bit number; a folder the service numbers beyond it cannot be shown.
  if (first->FolderId < 0 || first->FolderId > std::numeric_limits<std::int32_t>::max()) return;
  // Refresh shows the new folder at once from known data, possibly empty, before any answer.
  SetFolder(static_cast<std::int32_t>(first->FolderId));
  Refresh();
}

// Rows are collected in ascending order and erased from the back, so each erase leaves the
// remaining indexes valid: with rows 1 and 3, row 3 goes first.
void TAcountListManager::RemoveSelected() {
  std::vector<std::string> folderIds, keys;
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const TAcountItem& node = nodes_[i];
    if (!node.Selected) continue;
    if (node.IsFolder) {
      // ".." (the way back, 0) and anything not numbered above 0 is no folder of the account.
      if (node.FolderId <= 0) continue;
      folderIds.push_back(std::to_string(node.FolderId));
      rows.push_back(i);
    } else if (const TFileInAcount* f = FindFile(node.IdStr)) {
      keys.push_back(std::to_string(f->Key));
      rows.push_back(i);
    }
  }
  if (folderIds.empty() && keys.empty()) {
    Hooks.Warning(Text("SNoSelectedFilesForDeletion"));
    return;
  }
  // No or Cancel leaves every list unchanged.
  if (!Hooks.ConfirmYes(RemovalQuestion(static_cast<int>(folderIds.size()), static_cast<int>(keys.size())))) return;
  // The local lists change before the requests are queued; the worker's answer is not awaited.
  Hooks.BeforeReset();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const TAcountItem& node = nodes_[*it];
    if (node.IsFolder)
      std::erase_if(folders_, [&](const TAcountFolder& f) { return f.Number == node.FolderId; });
    else
      files_.erase(node.IdStr);
    nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  Hooks.AfterReset();
  // Files are deleted by Key, folders by number, each kind in one request carrying all its lines.
  if (!keys.empty()) Hooks.QueueFileDelete(Window(), UserName, Password, Lines(keys));
  if (!folderIds.empty()) Hooks.QueueFolderDelete(Window(), UserName, Password, Lines(folderIds));
}

// Folder nodes are skipped; with no file selected the hook is not called.
void TAcountListManager::ExportLinks(int kind) {
  std::vector<std::string> ids;
  for (const auto& node : nodes_)
    if (node.Selected && !node.IsFolder) ids.push_back(node.IdStr);
  if (!ids.empty()) Hooks.ExportLinks(ids, kind);
}

}  // namespace qv
