/*
 * Runs the one-link add dialog and holds the folder-combo and error-box helpers both add dialogs
 * call. Execute gathers the same three kinds of links as the paste dialog, keeps those containing
 * the service's web host, and decides before showing anything: Nothing from the monitor when none
 * is left, Many when more than one distinct link is left, otherwise the dialog opens with the
 * first link. AddBtnClick closes it only for a URL that parses as a service file, and Execute then
 * returns that URL trimmed.
 */
#include "ui/intake/simple_add_link_dialog.h"

#include <QLabel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/service/qv_regexp.h"
#include "engine/core/service_settings.h"
#include "engine/core/texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/common/qt_text.h"
#include "engine/service/link_search.h"
#include "engine/core/text_ops.h"
#include "ui/common/form_texts_apply.h"

namespace qv {
namespace {

// The comparison goes through QString with Qt::CaseInsensitive, so "A" and "a" count as the same
// entry.
bool ContainsNoCase(const std::vector<std::string>& list, const std::string& s) {
  const QString q = Q(s);
  for (const auto& e : list)
    if (Q(e).compare(q, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

void SetFolderCombo(QComboBox* combo, const std::string& folder) {
  combo->setCurrentText(Q(folder));
  AddComboTextToList(combo);
}

void AddComboTextToList(QComboBox* combo) {
  const QString text = combo->currentText();
  // MatchFixedString with MatchCaseSensitive finds only an item with exactly this text, so a
  // folder written in other letter case becomes an item of its own.
  if (combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
    combo->addItem(text);
    combo->setCurrentText(text);
  }
}

void DefaultShowError(QWidget* parent, const std::string& text) {
  QMessageBox::critical(parent, QApplication::applicationName(), Q(text));
}

TSimpleAddLinkDialog::TSimpleAddLinkDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("SimpleAddLinkDialog");
  setWindowTitle("Add link");
  UrlEdit = new QLineEdit(this);
  UrlEdit->setObjectName("UrlEdit");
  DownloadFolderCombo = new QComboBox(this);
  DownloadFolderCombo->setObjectName("DownloadFolderCombo");
  DownloadFolderCombo->setEditable(true);
  const TFolderRow folderRow = MakeFolderRow(this, DownloadFolderCombo, [this] { SelectFolderClick(); });
  SelectFolder = folderRow.SelectFolder;
  DownloadImmediatelyCheck = new QCheckBox("Download immediately", this);
  DownloadImmediatelyCheck->setObjectName("DownloadImmediatelyCheck");
  DownloadImmediatelyCheck->setChecked(true);
  ToExtendedBtn = new QPushButton("Extended >>", this);
  ToExtendedBtn->setObjectName("ToExtendedBtn");
  AddBtn = new QPushButton("Add", this);
  AddBtn->setObjectName("AddBtn");
  AddBtn->setDefault(true);
  CloseBtn = new QPushButton(this);
  CloseBtn->setObjectName("CloseBtn");

  auto* form = new QFormLayout;
  form->addRow(NamedLabel("URL:", "QuarvelUrlLabel", this), UrlEdit);
  form->addRow(NamedLabel("Folder:", "DownloadFolderLabel", this), folderRow.Layout);
  form->addRow(QString(), DownloadImmediatelyCheck);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ToExtendedBtn);
  buttons->addStretch(1);
  buttons->addWidget(AddBtn);
  buttons->addWidget(CloseBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(520, minimumSizeHint().height());

  connect(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ToExtendedBtn, &QPushButton::clicked, this, [this] { done(kSwitchResult); });
}

bool TSimpleAddLinkDialog::DownloadImmediately() const { return DownloadImmediatelyCheck->isChecked(); }

TAddDialogResult TSimpleAddLinkDialog::Execute(const std::string& html, std::string& folder, bool fromMonitor,
                                               std::vector<std::string>& links, const std::string& text) {
  CloseBtn->setText(Q(Text("SClose")));
  // The folder is only shown here; it joins the combo's list once the dialog has closed.
  DownloadFolderCombo->setCurrentText(Q(folder));
  std::vector<std::string> found = FindHrefLinks(html);
  for (auto& link : FindHostLinks(html)) found.push_back(std::move(link));
  for (auto& link : FindHostLinks(text)) found.push_back(std::move(link));
  const std::string host = WebHost();
  // std::string::find is case-sensitive, so a link that holds the host only in other letter case
  // is dropped as well.
  std::erase_if(found, [&](const std::string& e) { return e.find(host) == std::string::npos; });
  std::vector<std::string> distinct;
  // Links differing only in case count once: "X/a", "X/A" and "X/b" give two distinct links and
  // thus Many.
  for (const auto& e : found)
    if (!ContainsNoCase(distinct, e)) distinct.push_back(e);
  // The edit gets the first link or is emptied, so nothing of a previous run stays in it; the
  // monitor check below relies on this.
  UrlEdit->setText(found.empty() ? QString() : Q(found.front()));

  if (fromMonitor && UrlEdit->text().isEmpty()) return TAddDialogResult::Nothing;
  // Several distinct links return Many before the dialog is ever shown.
  if (distinct.size() > 1) return TAddDialogResult::Many;

  if (Hooks.Activate) Hooks.Activate();
  UrlEdit->setFocus();
  const int result = exec();
  // Runs on every outcome, so a typed folder stays in the combo's list.
  AddComboTextToList(DownloadFolderCombo);
  if (result == kSwitchResult) return TAddDialogResult::Switch;
  if (result != QDialog::Accepted) return TAddDialogResult::Cancel;
  folder = S(DownloadFolderCombo->currentText());
  // Trimmed the same way AddBtnClick checked it, so the returned link is the one that passed the
  // check.
  links.push_back(std::string(Trim(S(UrlEdit->text()))));
  return TAddDialogResult::Ok;
}

void TSimpleAddLinkDialog::AddBtnClick() {
  // Anything but a service-file URL shows SInvalidUrl through the hook or a message box and keeps
  // the dialog open.
  if (ParseUrl(std::string(Trim(S(UrlEdit->text())))).Kind != ukServiceFile) {
    if (Hooks.ShowError)
      Hooks.ShowError(Text("SInvalidUrl"));
    else
      DefaultShowError(this, Text("SInvalidUrl"));
    return;
  }
  accept();
}

void TSimpleAddLinkDialog::SelectFolderClick() {
  const std::string current = S(DownloadFolderCombo->currentText());
  const std::string chosen = Hooks.ChooseFolder ? Hooks.ChooseFolder(this, Text("SSelectFolder"), current)
                                                : ChooseFolder(this, Text("SSelectFolder"), current);
  // An empty result means the browser was cancelled; the combo changes only for a different
  // folder.
  if (!chosen.empty() && chosen != current) SetFolderCombo(DownloadFolderCombo, chosen);
}

}  // namespace qv
