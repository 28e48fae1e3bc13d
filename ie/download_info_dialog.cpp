/*
 * Builds the one-link question dialog in code, giving every control a fixed object name so tests
 * can find it. Whatever ends the dialog is mapped onto one of the three answers.
 */
#include "ie/download_info_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ie/ie_module.h"
#include "ie/plugin_langs.h"

namespace qv::ie {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

int RunDownloadInfoDialog(bool& dontShowAgain, const std::function<int(QDialog&)>& run) {
  QDialog form;
  form.setObjectName("TfmDownOneLinkInfo");
  form.setWindowTitle("Info");
  form.setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  form.setMinimumSize(513, 110);  // wide enough for the buttons and the check box in every language
  auto* lblInfo = new QLabel(Q(LangText(lsDDlgCanDownAll)));
  lblInfo->setObjectName("lblInfo");
  lblInfo->setWordWrap(true);
  auto* chk = new QCheckBox(Q(LangText(lsDDlgDontShowAgain)));
  chk->setObjectName("chkDontShowAgain");
  auto* lblDownload = new QLabel(Q(LangText(lsDDlgLblDown)));
  lblDownload->setObjectName("lblDownload");
  lblDownload->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // Each button ends the dialog with its answer code. Capturing the form by reference holds
  // because the dialog lives until this function returns.
  auto button = [&](const char* name, TLangString text, int result) {
    auto* b = new QPushButton(Q(LangText(text)));
    b->setObjectName(name);
    QObject::connect(b, &QPushButton::clicked, &form, [&form, result] { form.done(result); });
    return b;
  };
  auto* row = new QHBoxLayout;
  row->addWidget(chk);
  row->addStretch();
  row->addWidget(lblDownload);
  row->addWidget(button("btnDownAll", lsDDlgBtnAll, kAnswerAll));
  row->addWidget(button("btnDownCurrent", lsDDlgBtnThis, kAnswerThis));
  row->addWidget(button("btnCancel", lsDDlgBtnCancel, kAnswerCancel));
  // Passing the form makes it the layout's owner, so the widgets added become children of the form
  // and are freed with it.
  auto* layout = new QVBoxLayout(&form);
  layout->addWidget(lblInfo);
  layout->addLayout(row);
  // A test's run callback replaces exec. The check box is read after either one, so its state is
  // reported even on a cancel.
  const int result = run ? run(form) : form.exec();
  dontShowAgain = chk->isChecked();
  // Closing the window any other way is a cancel.
  return result == kAnswerAll || result == kAnswerThis ? result : kAnswerCancel;
}

}  // namespace qv::ie
