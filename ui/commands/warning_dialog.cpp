/*
 * Holds the warnings dialog and the clear-links dialog. Each warning is kept twice: as a row in
 * rows_ and as a list item whose column 1 carries the text and, under Qt::UserRole, its file path.
 * The viewport's event filter turns that path into a hand cursor on hover and opens it in the file
 * manager on a left click. The clear-links dialog reports its four check boxes as a bit set.
 */
#include "ui/commands/warning_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "engine/core/texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/common/open_url.h"
#include "ui/common/qt_text.h"

namespace qv {

TWarningDialog::TWarningDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("WarningDialog");
  setWindowTitle(tr("Warnings"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName("VST");
  list_->setRootIsDecorated(false);
  // Column 0 is left empty; the message and its link live in column 1.
  list_->setHeaderLabels({QString(), tr("Message")});
  // Needed so that mouse moves reach the filter without a button held down.
  list_->setMouseTracking(true);
  list_->viewport()->installEventFilter(this);
  layout->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  clearBtn_ = new QPushButton(tr("Clear"), this);
  clearBtn_->setObjectName("ClearBtn");
  closeBtn_ = new QPushButton(tr("Close"), this);
  closeBtn_->setObjectName("CloseBtn");
  row->addWidget(clearBtn_);
  row->addWidget(closeBtn_);
  layout->addLayout(row);
  connect(clearBtn_, &QPushButton::clicked, this, [this] { Clear(); });
  connect(closeBtn_, &QPushButton::clicked, this, &QDialog::accept);
  resize(560, 300);
}

void TWarningDialog::AddWarning(const std::string& text, const std::string& link) {
  // rows_ and the list items are added and cleared together, so they stay parallel.
  rows_.push_back({text, link});
  auto* row = new QTreeWidgetItem(list_);
  row->setText(1, Q(text));
  row->setData(1, Qt::UserRole, Q(link));
}

void TWarningDialog::AddWarningFmt(const std::string& format, const FormatArgs& args, const std::string& link) {
  AddWarning(Format(format, args), link);
}

void TWarningDialog::Clear() {
  rows_.clear();
  list_->clear();
}

// Modal: returns only when the dialog is closed.
void TWarningDialog::ShowWarnings() { exec(); }

void TWarningDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  list_->setFocus();
}

bool TWarningDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      auto* e = static_cast<QMouseEvent*>(event);
      // The hovered row becomes current; over empty space the last hovered row stays current and
      // decides the cursor.
      if (auto* item = list_->itemAt(e->position().toPoint())) list_->setCurrentItem(item);
      auto* current = list_->currentItem();
      const bool link = current && !current->data(1, Qt::UserRole).toString().isEmpty();
      list_->viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else if (event->type() == QEvent::MouseButtonPress) {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton)
        if (auto* item = list_->itemAt(e->position().toPoint())) {
          const QString link = item->data(1, Qt::UserRole).toString();
          // Rows without a link, such as the empty separator, do nothing on a click.
          if (!link.isEmpty()) ShowInFileManager(S(link));
        }
    }
  }
  // The events are only watched, never consumed, so the list still handles them.
  return QDialog::eventFilter(watched, event);
}

void AddArchiveWarnings(TWarningDialog& dialog, int result, const std::string& file) {
  // Any result but 1 adds no rows.
  if (result != 1) return;
  const std::filesystem::path path(file);
  std::string folder = path.parent_path().string();
  // E.g. "/d/a.rar" gives the folder "/d/" and the name "a.rar"; a bare "a.rar" has no parent, so
  // its folder becomes "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  dialog.AddWarning(Text("SRarFail"), file);
  dialog.AddWarningFmt(Text("SRarFailFileName"), {path.filename().string()}, file);
  dialog.AddWarningFmt(Text("SRarFailFolder"), {folder}, file);
  // The separator row has neither text nor link, so hovering and clicking it do nothing.
  dialog.AddWarning("", "");
}

TClearLinksDialog::TClearLinksDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("ClearLinksDialog");
  setWindowTitle(tr("Clear links"));
  auto* layout = new QVBoxLayout(this);
  auto add = [&](const char* name, const QString& caption, bool checked) {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(name);
    box->setChecked(checked);
    layout->addWidget(box);
    return box;
  };
  // Invalid links and accepted deleted files start checked; errors and all accepted links start
  // unchecked.
  invalid_ = add("InvalidCheck", tr("Delete Invalid Links"), true);
  error_ = add("ErrorCheck", tr("Delete Errors"), false);
  deleted_ = add("DeletedCheck", tr("Delete Accepted Deleted Files"), true);
  accepted_ = add("AcceptedCheck", tr("Clear all accepted links"), false);
  const TOkCancelRow row = MakeOkCancelRow(this);
  ok_ = row.Ok;
  cancel_ = row.Cancel;
  layout->addLayout(row.Layout);
}

// E.g. invalid and deleted checked give 1 | 4 = 5.
int TClearLinksDialog::Bits() const {
  return (invalid_->isChecked() ? 1 : 0) | (error_->isChecked() ? 2 : 0) | (deleted_->isChecked() ? 4 : 0) |
         (accepted_->isChecked() ? 8 : 0);
}

int TClearLinksDialog::Execute() { return exec() == QDialog::Accepted ? Bits() : -1; }

void TClearLinksDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Set on every show, so the captions follow the current language table.
  ok_->setText(Q(Text("SOK")));
  cancel_->setText(Q(Text("SCancel")));
}

}  // namespace qv
