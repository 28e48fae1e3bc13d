/*
 * Runs the extended add-links dialog. Execute clears the previous run and fills the link list from
 * the HTML's href links, then the host links in the HTML and in the text; ShowAndCollect then
 * shows the dialog modally and turns the ticked rows into URLs. rows_, fromText_ and the tree's
 * top-level items share one index, so every add or removal goes through AddFoundLink or RemoveRow,
 * which change all three together. Edits in the Text box re-run the search through TextMemoChange,
 * which touches only rows marked as found in the text.
 */
#include "ui/intake/paste_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/core/texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/qt_text.h"

namespace qv {

TPasteDialog::TPasteDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("PasteDialog");
  setWindowTitle("Add links");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  TextMemo = new QPlainTextEdit(this);
  TextMemo->setObjectName("TextMemo");
  LinkList = new QTreeWidget(this);
  LinkList->setObjectName("LinkList");
  LinkList->setColumnCount(3);
  // Column 0 holds the file identifier and the tick box that IsRowChecked reads; TextMemoChange
  // rewrites the URL in column 2 in place.
  LinkList->setHeaderLabels({"ID", "Type", "URL"});
  LinkList->setRootIsDecorated(false);
  UserCommentMemo = new QPlainTextEdit(this);
  UserCommentMemo->setObjectName("UserCommentMemo");
  UserCommentMemo->setMaximumHeight(60);
  DownloadImmediatelyCheck = new QCheckBox("Download immediately", this);
  DownloadImmediatelyCheck->setObjectName("DownloadImmediatelyCheck");
  DownloadImmediatelyCheck->setChecked(true);
  DownloadFolderCombo = new QComboBox(this);
  DownloadFolderCombo->setObjectName("DownloadFolderCombo");
  DownloadFolderCombo->setEditable(true);
  const TFolderRow folderRow = MakeFolderRow(this, DownloadFolderCombo, [this] { SelectFolderClick(); });
  SelectFolder = folderRow.SelectFolder;
  DownloadBtn = new QPushButton("Download", this);
  DownloadBtn->setObjectName("DownloadBtn");
  DownloadBtn->setDefault(true);
  CancelBtn = new QPushButton(this);
  CancelBtn->setObjectName("CancelBtn");
  ToSimpleBtn = new QPushButton("<< Simple", this);
  ToSimpleBtn->setObjectName("ToSimpleBtn");
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName("StatusBar");
  StatusBar->setSizeGripEnabled(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ToSimpleBtn);
  buttons->addStretch(1);
  buttons->addWidget(DownloadBtn);
  buttons->addWidget(CancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(NamedLabel("Text:", "TextLabel", this));
  layout->addWidget(TextMemo, 1);
  layout->addWidget(NamedLabel("Links:", "LinkLabel", this));
  layout->addWidget(LinkList, 2);
  layout->addWidget(NamedLabel("Comment:", "UserCommentLabel", this));
  layout->addWidget(UserCommentMemo);
  layout->addWidget(NamedLabel("Download folder:", "DownloadFolderLabel", this));
  layout->addLayout(folderRow.Layout);
  layout->addWidget(DownloadImmediatelyCheck);
  layout->addLayout(buttons);
  layout->addWidget(StatusBar);
  resize(640, 520);

  connect(TextMemo, &QPlainTextEdit::textChanged, this, [this] { TextMemoChange(); });
  connect(DownloadBtn, &QPushButton::clicked, this, [this] { DownloadBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  // Ending with kSwitchResult instead of Accepted or Rejected lets ShowAndCollect return Switch,
  // the request for the other dialog.
  connect(ToSimpleBtn, &QPushButton::clicked, this, [this] { done(kSwitchResult); });
}

bool TPasteDialog::DownloadImmediately() const { return DownloadImmediatelyCheck->isChecked(); }
std::string TPasteDialog::UserComment() const { return S(UserCommentMemo->toPlainText()); }
std::string TPasteDialog::MemoText() const { return S(TextMemo->toPlainText()); }

bool TPasteDialog::IsRowChecked(int row) const {
  const QTreeWidgetItem* item = LinkList->topLevelItem(row);
  return item && item->checkState(0) == Qt::Checked;
}

void TPasteDialog::SetRowChecked(int row, bool checked) {
  if (QTreeWidgetItem* item = LinkList->topLevelItem(row)) item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TPasteDialog::AddFoundLink(const std::string& link, std::string_view kind, bool fromText) {
  // A false return from the shared search adds nothing, so rows_, fromText_ and the tree stay the
  // same length.
  if (!qv::AddFoundLink(rows_, link, kind)) return;
  fromText_.push_back(fromText);
  const TFoundLink& row = rows_.back();
  auto* item = new QTreeWidgetItem(LinkList, {Q(row.FileId), Q(row.Kind), Q(row.Url)});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Checked);
  LinkListChange();
}

void TPasteDialog::RemoveRow(int row) {
  // takeTopLevelItem detaches the item and delete frees it; both vectors are then erased at the
  // same index, which must be in range.
  delete LinkList->takeTopLevelItem(row);
  rows_.erase(rows_.begin() + row);
  fromText_.erase(fromText_.begin() + row);
  LinkListChange();
}

void TPasteDialog::LinkListChange() {
  // Runs after every add and removal and on the emptied list, so the status bar always shows the
  // current row count, for example 0 right after clearing.
  StatusBar->showMessage(Q(TextFmt("SWasFoundQuarvelLinks", {static_cast<std::int64_t>(rows_.size())})));
}

// The rows found in the Text box follow the text as it stands: a link being typed passes through
// every prefix of its identifier, and each of them parses as a link of its own. A row keeps its tick
// while its link stays in the text; rows that came with the HTML stay whatever the text holds.
void TPasteDialog::TextMemoChange() {
  std::vector<TFoundLink> found;
  for (const auto& link : FindHostLinks(MemoText())) qv::AddFoundLink(found, link, kTextKind);
  // Walking from the last row down means RemoveRow shifts only rows already visited, so `row`
  // stays valid for the rest of the loop.
  for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
    if (!fromText_[static_cast<std::size_t>(row)]) continue;
    TFoundLink& shown = rows_[static_cast<std::size_t>(row)];
    // Rows are matched by file identifier, not URL: when only the URL of a link changes, the row
    // keeps its tick and gets the new URL.
    const auto still =
        std::find_if(found.begin(), found.end(), [&](const TFoundLink& f) { return f.FileId == shown.FileId; });
    if (still == found.end()) {
      RemoveRow(row);
    } else if (still->Url != shown.Url) {
      shown.Url = still->Url;
      LinkList->topLevelItem(row)->setText(2, Q(shown.Url));
    }
  }
  // Every link found is offered again; only those not shown yet become rows, marked as following
  // the text.
  for (const auto& link : found) AddFoundLink(link.Url, kTextKind, true);
}

TAddDialogResult TPasteDialog::Execute(const std::string& html, std::string& folder, bool fromMonitor,
                                       std::vector<std::string>& links, const std::string& text) {
  LinkList->clear();
  rows_.clear();
  fromText_.clear();
  LinkListChange();
  UserCommentMemo->clear();
  // setPlainText emits textChanged, so TextMemoChange already runs here on the empty list and adds
  // the text's links as rows that follow the text.
  TextMemo->setPlainText(Q(text));
  LinkList->setFocus();
  for (const auto& link : FindHrefLinks(html)) AddFoundLink(link, kHrefKind);
  for (const auto& link : FindHostLinks(html)) AddFoundLink(link, kHtmlKind);
  for (const auto& link : FindHostLinks(text)) AddFoundLink(link, kTextKind);
  // From the clipboard monitor with no link found, the dialog is never shown and the caller gets
  // Nothing.
  if (fromMonitor && rows_.empty()) return TAddDialogResult::Nothing;
  return ShowAndCollect(links, folder);
}

void TPasteDialog::ExtractLinks(const std::string& html, std::vector<std::string>& links, const std::string& text) {
  // Nothing of the dialog is read or changed; the links found are appended after whatever `links`
  // already holds.
  for (auto& row : FindServiceLinks(html, text)) links.push_back(std::move(row.Url));
}

TAddDialogResult TPasteDialog::ShowAndCollect(std::vector<std::string>& links, std::string& folder) {
  SetFolderCombo(DownloadFolderCombo, folder);
  if (Hooks.Activate) Hooks.Activate();
  const int result = exec();
  // Runs on every outcome, cancel included, so a folder typed into the combo stays in its list for
  // the next run.
  AddComboTextToList(DownloadFolderCombo);
  if (result == kSwitchResult) return TAddDialogResult::Switch;
  if (result != QDialog::Accepted) return TAddDialogResult::Cancel;
  // `folder` and `links` change only on Ok; on Cancel or Switch the caller's values stay as they
  // were.
  folder = S(DownloadFolderCombo->currentText());
  for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
    if (IsRowChecked(row)) links.push_back(rows_[static_cast<std::size_t>(row)].Url);
  return TAddDialogResult::Ok;
}

void TPasteDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CancelBtn->setText(Q(Text("SCancel")));
  // The way back to the simple dialog is offered only with zero or one row, the most that dialog
  // holds.
  ToSimpleBtn->setVisible(rows_.size() < 2);
}

void TPasteDialog::DownloadBtnClick() {
  const QString folder = DownloadFolderCombo->currentText();
  // Accepts only a non-empty folder that already is a directory or that QDir::mkdir creates; mkdir
  // makes only the last path element, so a folder whose parent is missing fails and the dialog
  // stays open with an error.
  if (!folder.isEmpty() && (QFileInfo(folder).isDir() || QDir().mkdir(folder))) {
    accept();
    return;
  }
  const std::string text = TextFmt("SCanNotCreateFolder", {S(folder)});
  if (Hooks.ShowError)
    Hooks.ShowError(text);
  else
    DefaultShowError(this, text);
}

void TPasteDialog::SelectFolderClick() {
  const std::string current = S(DownloadFolderCombo->currentText());
  // An empty result means the browser was cancelled; the combo changes only when a different
  // folder was chosen.
  const std::string chosen = Hooks.ChooseFolder ? Hooks.ChooseFolder(this, Text("SSelectFolder"), current)
                                                : ChooseFolder(this, Text("SSelectFolder"), current);
  if (!chosen.empty() && chosen != current) SetFolderCombo(DownloadFolderCombo, chosen);
}

}  // namespace qv
