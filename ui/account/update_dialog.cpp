/*
 * Holds the update reminder dialog, the rule for the reminder count and the about box.
 * DecideVersion is a pure function: it maps the service's version answer and the stored count to
 * an action and a new count. Both dialogs fill their language-dependent captions in showEvent, so
 * each show uses the current texts.
 */
#include "ui/account/update_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/service/identity.h"
#include "engine/core/texts.h"
#include "ui/common/open_url.h"
#include "ui/common/qt_text.h"

namespace qv {

TVersionDecision DecideVersion(long answer, int failCount) {
  // Example: answer 1 with any count gives ResetCount and a count of 0.
  if (answer == 1) return {TVersionDecision::ResetCount, 0};
  // Example: answer 2 with count 3 gives Remind and 4; count 4 gives Remind and 5.
  if (failCount < kMaxUpdateReminders) return {TVersionDecision::Remind, failCount + 1};
  // From count 5 on, the count stays unchanged and the action is Refuse.
  return {TVersionDecision::Refuse, failCount};
}

TUpdateDialog::TUpdateDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("UpdateDialog");
  setWindowTitle(tr("Update"));
  auto* layout = new QVBoxLayout(this);
  msg_ = new QLabel(this);
  msg_->setObjectName("MsgLabel");
  msg_->setWordWrap(true);
  layout->addWidget(msg_);
  auto* row = new QHBoxLayout;
  gotoPage_ = new QPushButton(tr("Open Download page"), this);
  gotoPage_->setObjectName("GotoDownloadPageBtn");
  downloadNow_ = new QPushButton(tr("Download Now!"), this);
  downloadNow_->setObjectName("DownloadNowBtn");
  close_ = new QPushButton(tr("Close"), this);
  close_->setObjectName("CloseBtn");
  // Close is the one default button; the two page buttons lose auto-default, so Enter closes the
  // dialog even after they had focus.
  close_->setDefault(true);
  for (auto* b : {gotoPage_, downloadNow_}) b->setAutoDefault(false);
  row->addWidget(gotoPage_);
  row->addWidget(downloadNow_);
  row->addStretch(1);
  row->addWidget(close_);
  layout->addLayout(row);
  connect(gotoPage_, &QPushButton::clicked, this, [] { OpenManagerPage(); });
  connect(downloadNow_, &QPushButton::clicked, this, [] { OpenDownloadPage(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

void TUpdateDialog::Execute(const std::string& text) {
  msg_->setText(Q(text));
  // The result is not read: the page buttons leave the dialog open and only Close ends it.
  exec();
}

void TUpdateDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  close_->setText(Q(Text("SClose")));
}

TAboutDialog::TAboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutDialog");
  setWindowTitle(tr("About"));
  auto* layout = new QVBoxLayout(this);
  info_ = new QLabel(this);
  info_->setObjectName("InfoLabel");
  ver_ = new QLabel(this);
  ver_->setObjectName("VerLabel");
  layout->addWidget(info_);
  layout->addWidget(ver_);
  ok_ = new QPushButton(this);
  ok_->setObjectName("OK");
  ok_->setDefault(true);
  layout->addWidget(ok_, 0, Qt::AlignRight);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ok_->setText(Q(Text("SOK")));
  info_->setText(Q(Text("SMainFormCaption")));
  // The version line is the translated label, one space, then AppVersion().
  ver_->setText(Q(Text("SVersion") + " " + AppVersion()));
}

}  // namespace qv
