/*
 * Shows the options form for editing the ignore list and choosing the plug-in language. It holds
 * the lock from LockOptionsForm while the form is open and hands it to UnlockOptionsForm on every
 * return. The ignore list is edited in place on the loaded options. Those options, with the chosen
 * language, are saved only when the form is accepted. A cancelled form leaves the stored options
 * untouched.
 */
#include "ie/options_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ie/common_utils.h"
#include "ie/plugin_langs.h"
#include "ie/plugin_options.h"

namespace qv::ie {

using namespace std::chrono_literals;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

bool ShowOptionsDialog(const std::function<int(QDialog&)>& run) {
  auto lock = LockOptionsForm();
  if (!lock) return false;  // a dialog is open somewhere (the toolbar's item is disabled meanwhile)
  // Waits up to 2000 ms for the options. If they cannot be loaded, the lock is handed back before
  // returning false.
  auto options = LoadOptions(2000ms);
  if (!options) {
    UnlockOptionsForm(std::move(lock));
    return false;
  }
  TBrenmorIE_LangManager& langs = GetLangManager();
  auto& ignore = options->IgnoreList();

  QDialog form;
  form.setObjectName("TfmQVPluginOptions");
  form.setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  form.resize(297, 224);
  form.setWindowTitle(Q(LangText(lsOptionsCaption)));
  auto* grpboxUnHL = new QGroupBox(Q(LangText(lsUnhighlightDomens)));
  grpboxUnHL->setObjectName("grpboxUnHL");
  auto* lstUnHL = new QListWidget;
  lstUnHL->setObjectName("lstUnHL");
  auto* edtNewItem = new QLineEdit;
  edtNewItem->setObjectName("edtNewItem");
  auto* btnAdd = new QPushButton(Q(LangText(lsAdd)));
  btnAdd->setObjectName("btnAdd");
  auto* btnDelete = new QPushButton(Q(LangText(lsRemove)));
  btnDelete->setObjectName("btnDelete");
  auto* grpboxLang = new QGroupBox(Q(LangText(lsLanguage)));
  grpboxLang->setObjectName("grpboxLang");
  auto* cmbLangs = new QComboBox;
  cmbLangs->setObjectName("cmbLangs");
  auto* btnok = new QPushButton("OK");
  btnok->setObjectName("btnok");
  auto* btnCancel = new QPushButton("Cancel");
  btnCancel->setObjectName("btnCancel");

  // Rebuilds the whole widget from the ignore list, so row N of lstUnHL is always item N of the
  // list; btnDelete relies on that when it passes currentRow to Delete.
  auto refresh = [&] {
    lstUnHL->clear();
    for (int i = 0; i < ignore.Count(); ++i) lstUnHL->addItem(Q(ignore.ItemName(i)));
  };
  refresh();
  const auto names = langs.LanguageNames();
  if (names.empty()) {
    cmbLangs->addItem("English");
    cmbLangs->setEnabled(false);
  } else {
    for (const auto& n : names) cmbLangs->addItem(Q(n));
    // MatchFixedString compares without case. The stored lang2 is tried first, then the manager's
    // current name, then the first item. For example, lang2 "german" with names {"English",
    // "German"} selects index 1.
    int at = cmbLangs->findText(Q(options->lang2), Qt::MatchFixedString);
    if (at < 0) at = cmbLangs->findText(Q(langs.CurrentName()), Qt::MatchFixedString);
    cmbLangs->setCurrentIndex(at < 0 ? 0 : at);
  }
  // The lambdas capture locals by reference. That holds only because the form runs and is
  // destroyed inside this function.
  QObject::connect(btnAdd, &QPushButton::clicked, &form, [&] {
    const std::string text = edtNewItem->text().toStdString();
    if (!text.empty() && ignore.IndexOf(text) == -1) {  // a listed host (any case) is silently ignored
      ignore.AddHost(text);
      refresh();
    }
  });
  QObject::connect(btnDelete, &QPushButton::clicked, &form, [&] {
    const int row = lstUnHL->currentRow();
    if (row >= 0) {
      ignore.Delete(row);
      refresh();
    }
  });
  QObject::connect(btnok, &QPushButton::clicked, &form, &QDialog::accept);
  QObject::connect(btnCancel, &QPushButton::clicked, &form, &QDialog::reject);

  auto* ignoreLayout = new QVBoxLayout(grpboxUnHL);
  ignoreLayout->addWidget(lstUnHL);
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(edtNewItem);
  addRow->addWidget(btnAdd);
  addRow->addWidget(btnDelete);
  ignoreLayout->addLayout(addRow);
  auto* langLayout = new QVBoxLayout(grpboxLang);
  langLayout->addWidget(cmbLangs);
  auto* pnlBottom = new QHBoxLayout;
  pnlBottom->addStretch();
  pnlBottom->addWidget(btnok);
  pnlBottom->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(&form);
  layout->addWidget(grpboxUnHL);
  layout->addWidget(grpboxLang);
  layout->addLayout(pnlBottom);

  // Any result other than Accepted, such as a rejected form, returns without saving, so
  // ignore-list edits are dropped as well.
  const int result = run ? run(form) : form.exec();
  if (result != QDialog::Accepted) {
    UnlockOptionsForm(std::move(lock));
    return false;
  }
  // With no language file the single "English" item names no language: the choice stays as it was.
  if (!names.empty()) {
    const std::string chosen = cmbLangs->currentText().toStdString();
    // The restart notice appears only when the name changed. The manager is still told the stored
    // language on every accept.
    if (chosen != options->lang2) {
      options->lang2 = chosen;
      ShowInfoMessage(LangText(lsMesLangAfterRestart));
    }
    langs.SetCurrentLanguage(options->lang2);
  }
  SaveOptions(options.get(), 2000ms);
  UnlockOptionsForm(std::move(lock));
  return true;
}

}  // namespace qv::ie
