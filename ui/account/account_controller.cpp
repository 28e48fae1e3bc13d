#include "ui/account/account_controller.h"

#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include "engine/core/byte_count.h"
#include "engine/upload/ftp_worker.h"
#include "engine/core/texts.h"
#include "ui/account/account_order.h"
#include "ui/common/list_columns.h"
#include "ui/common/message_boxes.h"
#include "ui/common/message_window.h"

namespace qv {
namespace {

constexpr int kIsFolderRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;

QString DateText(TDateTime t) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString("yyyy-MM-dd hh:mm:ss");
}

std::string ExtOf(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// By the name alone: the file is not on this computer.
QMimeType MimeOf(const std::string& fileName) {
  static const QMimeDatabase database;
  return database.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
}

QIcon FileIcon(const std::string& fileName) {
  static QFileIconProvider provider;
  const QMimeType mime = MimeOf(fileName);
  return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), provider.icon(QFileIconProvider::File)));
}

}  // namespace

// The header's sort over the tab's nodes, by the Account tab's own rules.
class TAcountSortProxy : public QSortFilterProxyModel {
 public:
  TAcountSortProxy(const TAcountListManager& manager, QObject* parent)
      : QSortFilterProxyModel(parent), manager_(manager) {}

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    return CompareAcountNodes(Key(left), Key(right), sortColumn(), sortOrder() == Qt::DescendingOrder) < 0;
  }

 private:
  TAcountNodeKey Key(const QModelIndex& index) const {
    const QModelIndex first = index.siblingAtColumn(0);
    TAcountNodeKey key;
    key.IsFolder = first.data(kIsFolderRole).toBool();
    if (key.IsFolder) {
      key.FolderName = first.data(Qt::DisplayRole).toString().toStdString();
    } else if (const TFileInAcount* file = manager_.FindFile(first.data(kIdRole).toString().toStdString())) {
      key.File = file;
      key.Ext = file->Ext;
      key.TypeName = file->TypeName;
    }
    return key;
  }
  const TAcountListManager& manager_;
};

TFileInAcount::TFileInAcount(const TAcountFileInfo& info) {
  Key = info.Key;
  IdStr = info.IdStr;
  Update(info);
}

void TFileInAcount::Update(const TAcountFileInfo& info) {
  Added = info.Added;
  FileName = info.FileName;
  Password = info.Password;
  Size = info.Size;
  Expires = info.Expires;
  DownloadCount = info.DownloadCount;
  Ext = ExtOf(FileName);
  TypeName = MimeOf(FileName).comment().toStdString();
}

TAcountListManager::TAcountListManager() {
  window_ = std::make_unique<TMessageWindow>();
  window_->Bind(FtpUploadMessageId(), [this](platform::WPARAM w, platform::LPARAM) {
    HandleMessage(AdoptFtpUploadMessage(w));
    return platform::LRESULT{0};
  });
}

TAcountListManager::~TAcountListManager() = default;

platform::HWND TAcountListManager::Window() const { return window_->Handle(); }

void TAcountListManager::Setup(QTreeView* tree) {
  tree_ = tree;
  if (!tree) return;
  model_ = new QStandardItemModel(0, static_cast<int>(kAcountListColumns.size()), tree);
  QStringList titles;
  for (const auto& c : kAcountListColumns) titles << QString::fromUtf8(c.Title);
  model_->setHorizontalHeaderLabels(titles);
  sorted_ = new TAcountSortProxy(*this, tree);
  sorted_->setSourceModel(model_);
  tree->setModel(sorted_);
  tree->setSortingEnabled(true);
  tree->header()->setSortIndicatorShown(true);
  tree->sortByColumn(acFileName, Qt::AscendingOrder);
  QObject::connect(tree, &QTreeView::doubleClicked, tree, [this](const QModelIndex& index) {
    if (!model_ || !index.isValid()) return;
    const QModelIndex first = index.siblingAtColumn(0);
    if (!first.data(kIsFolderRole).toBool()) return;
    SetFolder(first.data(kIdRole).toInt());
    Refresh();
  });
}

void TAcountListManager::BeginBusy() {
  if (++busy_ == 1 && BusyChanged) BusyChanged();
}

void TAcountListManager::EndBusy() {
  if (busy_ == 0) return;
  if (--busy_ == 0 && BusyChanged) BusyChanged();
}

void TAcountListManager::Refresh() {
  Rebuild();
  if (requested_.count(currentFolder_)) return;
  BeginBusy();
  QueueAcountFiles(window_->Handle(), UserName, Password, nullptr, currentFolder_);
  requested_.insert(currentFolder_);
}

void TAcountListManager::ForceRefresh() {
  requested_.erase(currentFolder_);
  Refresh();
}

void TAcountListManager::MakeFolder(const std::string& name) {
  QueueAddFolder(window_->Handle(), UserName, Password, nullptr, name);
}

void TAcountListManager::HandleMessage(std::unique_ptr<TFtpUploadMessage> message) {
  if (!message) return;
  if (message->Kind == fmkAcountFiles)
    FilesReceived(*message);
  else if (message->Kind == fmkAcountFolders)
    FoldersReceived(*message);
}

void TAcountListManager::FilesReceived(const TFtpUploadMessage& m) {
  EndBusy();
  for (auto& [id, f] : files_) f->Seen = false;
  for (const auto& info : ParseAcountFileList(m.Body)) {
    auto it = files_.find(info->IdStr);
    if (it == files_.end())
      it = files_.emplace(info->IdStr, std::make_unique<TFileInAcount>(*info)).first;
    else
      it->second->Update(*info);
    it->second->FolderId = m.FolderId;
    it->second->Seen = true;
  }
  for (auto it = files_.begin(); it != files_.end();)
    it = it->second->FolderId == m.FolderId && !it->second->Seen ? files_.erase(it) : std::next(it);
  if (m.FolderId == currentFolder_) Rebuild();
}

void TAcountListManager::FoldersReceived(const TFtpUploadMessage& m) {
  if (!m.ErrorText.empty()) {
    EndBusy();
    return;
  }
  ParseAcountFolderList(m.Body, folders_);
  Rebuild();
}

void TAcountListManager::Rebuild() {
  if (!model_) return;
  model_->removeRows(0, model_->rowCount());
  static QFileIconProvider icons;
  const QIcon folderIcon = icons.icon(QFileIconProvider::Folder);
  auto addFolder = [this, &folderIcon](const std::string& name, std::int64_t id) {
    auto* item = new QStandardItem(folderIcon, QString::fromStdString(name));
    item->setData(true, kIsFolderRole);
    item->setData(static_cast<qlonglong>(id), kIdRole);
    item->setCheckable(true);
    model_->appendRow({item});
  };
  if (currentFolder_ != 0)
    addFolder("..", 0);
  else
    for (const auto& f : folders_) addFolder(f.Name, f.Number);
  for (const auto& [id, f] : files_) {
    if (f->FolderId != currentFolder_) continue;
    QList<QStandardItem*> row;
    for (const std::string& text :
         {f->FileName, f->IdStr, FormatByteCount("", f->Size), DateText(f->Added).toStdString(),
          DateText(f->Expires).toStdString(), std::string(f->Password.empty() ? "" : "***"), f->Ext, f->TypeName,
          std::to_string(f->DownloadCount)})
      row.push_back(new QStandardItem(QString::fromStdString(text)));
    row[0]->setIcon(FileIcon(f->FileName));
    row[0]->setData(false, kIsFolderRole);
    row[0]->setData(QString::fromStdString(f->IdStr), kIdRole);
    row[0]->setCheckable(true);
    model_->appendRow(row);
  }
}

void TAcountListManager::RemoveSelected() {
  std::vector<std::string> folderIds, keys, fileIds;
  std::vector<int> rows;
  if (tree_ && model_)
    for (const QModelIndex& index : tree_->selectionModel()->selectedRows()) {
      rows.push_back(index.row());
      if (index.data(kIsFolderRole).toBool()) {
        // ".." (the way back, 0) is no folder of the account and is never removed.
        const long long id = index.data(kIdRole).toLongLong();
        if (id > 0) folderIds.push_back(std::to_string(id));
      } else if (auto it = files_.find(index.data(kIdRole).toString().toStdString()); it != files_.end()) {
        keys.push_back(std::to_string(it->second->Key));
        fileIds.push_back(it->first);
      }
    }
  if (folderIds.empty() && keys.empty()) {
    WarningBox(tree_, Text("SNoSelectedFilesForDeletion"));
    return;
  }
  const std::string question =
      RemovalQuestion(static_cast<int>(folderIds.size()), static_cast<int>(keys.size()));
  if (MessageBox(tree_, TBoxIcon::Question, question, mbYes | mbNo | mbCancel) != mbYes) return;
  for (const auto& id : folderIds)
    std::erase_if(folders_, [&](const TAcountFolder& f) { return std::to_string(f.Number) == id; });
  for (const auto& id : fileIds) files_.erase(id);
  Rebuild();
  auto lines = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += x + "\r\n";
    return s;
  };
  if (!keys.empty()) QueueFileDelete(window_->Handle(), UserName, Password, nullptr, lines(keys));
  if (!folderIds.empty()) QueueFolderDelete(window_->Handle(), UserName, Password, nullptr, lines(folderIds));
}

void TAcountListManager::ExportLinks(int kind) {
  std::vector<std::string> ids;
  if (tree_ && model_)
    for (const QModelIndex& index : tree_->selectionModel()->selectedRows())
      if (!index.data(kIsFolderRole).toBool()) ids.push_back(index.data(kIdRole).toString().toStdString());
  if (!ids.empty() && Export) Export(ids, kind);
}

}  // namespace qv
