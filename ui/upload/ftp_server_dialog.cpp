/*
 * Shows the FTP servers in a six-column tree, with a check box per row for whether the server may
 * be used, plus two option check boxes. Fill copies each server into rows_ and into a tree item in
 * the same order, so top-level item i matches rows_[i]. Ticking a box flips that row's Forbidden
 * flag. On OK, Execute copies the flags back to the server list by name, rebuilds the forbidden
 * text and returns the two options. filling_ keeps the itemChanged handler from reacting to the
 * dialog's own edits.
 */
#include "ui/upload/ftp_server_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "engine/core/byte_count.h"
#include "engine/core/comma_text.h"
#include "engine/core/format.h"
#include "engine/core/texts.h"
#include "ui/common/qt_text.h"

namespace qv {

std::string FtpServerCellText(const TServerData& row, int column) {
  switch (column) {
    // "Yes" means the server may be used, the opposite of the Forbidden flag.
    case 0: return row.Forbidden ? "No" : "Yes";
    case 1: return row.Name;
    // Two decimals and a percent sign, e.g. a Load of 12.5 gives "12.50%".
    case 2: return Format("%.2f%%", FormatArgs(row.Load));
    case 3:
      // A negative speed means it is unknown.
      if (row.Speed < 0) return "?";
      // Nearest integer, ties to even.
      return FormatByteCount("b", static_cast<std::int64_t>(std::nearbyint(row.Speed))) + "/s";
    case 4: return std::to_string(row.Threads);
    case 5: return row.Info;
    default: return "???";
  }
}

// Listed servers take their mark from rows, and names in oldText absent from rows keep theirs.
// E.g. rows A (forbidden) and B, with old text "B,C", gives A then C: B is listed and not
// forbidden, so it is dropped. Duplicates are never added.
std::string ForbiddenTextAfter(const std::vector<TServerData>& rows, const std::string& oldText) {
  std::vector<std::string> names;
  for (const auto& r : rows)
    if (r.Forbidden) names.push_back(r.Name);
  for (const auto& old : SplitCommaText(oldText)) {
    const bool listed = std::any_of(rows.begin(), rows.end(), [&](const TServerData& r) { return r.Name == old; });
    if (!listed && std::find(names.begin(), names.end(), old) == names.end()) names.push_back(old);
  }
  return JoinCommaText(names);
}

TFtpServersDialog::TFtpServersDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("FtpServersDialog");
  setWindowTitle(tr("FTP servers"));
  resize(640, 320);
  auto* layout = new QVBoxLayout(this);
  vst_ = new QTreeWidget(this);
  vst_->setObjectName("VST");
  vst_->setRootIsDecorated(false);
  // Several rows can be selected at once, so the selection can follow every ticked box.
  vst_->setSelectionMode(QAbstractItemView::MultiSelection);
  vst_->setHeaderLabels({"Is Use", "Ftp Server Name", "Loading", "Speed", "Threads", ""});
  layout->addWidget(vst_, 1);
  randomCheck_ = new QCheckBox(tr("Random server selection"), this);
  randomCheck_->setObjectName("RandomCheck");
  useForbiddenCheck_ = new QCheckBox(tr("Use forbidden servers when no other is free"), this);
  useForbiddenCheck_->setObjectName("UseForbiddenCheck");
  layout->addWidget(randomCheck_);
  layout->addWidget(useForbiddenCheck_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("Buttons");
  buttons->button(QDialogButtonBox::Ok)->setObjectName("OkBtn");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelBtn");
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(vst_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    // Only check-box changes made by the user in column 0 count.
    if (filling_ || column != 0) return;
    const int i = vst_->indexOfTopLevelItem(item);
    if (i < 0 || i >= static_cast<int>(rows_.size())) return;
    const bool checked = item->checkState(0) == Qt::Checked;
    // The selection mirrors the check mark.
    item->setSelected(checked);
    rows_[static_cast<std::size_t>(i)].Forbidden = !checked;
    // setText emits itemChanged again, and filling_ stops that from re-entering this handler.
    filling_ = true;
    item->setText(0, Q(FtpServerCellText(rows_[static_cast<std::size_t>(i)], 0)));
    filling_ = false;
  });
}

void TFtpServersDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (auto* box = findChild<QDialogButtonBox*>("Buttons")) {
    box->button(QDialogButtonBox::Ok)->setText(Q(Text("SOK")));
    box->button(QDialogButtonBox::Cancel)->setText(Q(Text("SCancel")));
  }
}

void TFtpServersDialog::Fill(const TFtpServerList& servers) {
  // Set during the fill so that setCheckState below does not change rows_ through the handler.
  filling_ = true;
  vst_->clear();
  rows_.clear();
  for (int i = 0; i < servers.Count(); ++i) {
    const TFtpServerItem& s = servers.Items(i);
    rows_.push_back({i, s.Name, s.Extra, s.Load, s.Forbidden, s.Uploads, s.Speed});
    auto* item = new QTreeWidgetItem(vst_);
    for (int c = 0; c < 6; ++c) item->setText(c, Q(FtpServerCellText(rows_.back(), c)));
    // Unchecked means forbidden.
    item->setCheckState(0, s.Forbidden ? Qt::Unchecked : Qt::Checked);
  }
  filling_ = false;
}

bool TFtpServersDialog::Execute(TFtpServerList& servers, std::string& forbiddenText, bool& randomSelect,
                                bool& useForbidden) {
  Fill(servers);
  randomCheck_->setChecked(randomSelect);
  useForbiddenCheck_->setChecked(useForbidden);
  // Cancel leaves all four outputs unchanged.
  if (exec() != QDialog::Accepted) return false;
  for (const auto& row : rows_)
    if (TFtpServerItem* item = servers.FindByName(row.Name)) item->Forbidden = row.Forbidden;
  // Rebuilt from the edited rows and the old text, so forbidden names missing from this list
  // survive.
  forbiddenText = ForbiddenTextAfter(rows_, forbiddenText);
  randomSelect = randomCheck_->isChecked();
  useForbidden = useForbiddenCheck_->isChecked();
  return true;
}

}  // namespace qv
