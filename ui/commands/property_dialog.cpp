/*
 * Shows a download item's folder, password and comment, and, for a single item with links, a list
 * of its mirrors; it then reports which of these the user changed. Execute copies the caller's
 * record into params_, fills the controls and runs the dialog modally. When the user accepts, it
 * compares each edit with the stored value and sets the matching bit in ChangedFields, so the
 * caller applies only what changed. OKClick allows acceptance only once the folder exists or has
 * been created. showEvent sets the button texts and the mirror columns each time the dialog
 * appears.
 */
#include "ui/commands/property_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <sstream>

#include "engine/core/format.h"
#include "engine/core/texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/form_texts_apply.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

// Splits on '\n' and drops a trailing '\r', so CRLF text gives the same lines. A final newline
// adds no empty line, but an empty line in the middle is kept and becomes a mirror row.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void SetMixed(QLineEdit* edit, bool mixed) {
  QPalette p = edit->palette();
  // Mixed fields get kMixedColor. Other fields get the style's standard base colour rather than
  // their current palette, so a tint from an earlier Execute does not linger.
  p.setColor(QPalette::Base, mixed ? QColor(QRgb(TPropertyDialog::kMixedColor)) : edit->style()->standardPalette().color(QPalette::Base));
  edit->setPalette(p);
}

}  // namespace

TMirrorData MirrorOf(const std::string& link) {
  std::string rest = link;
  if (rest.rfind("http://", 0) == 0) rest = rest.substr(7);
  const auto slash = rest.find('/');
  if (slash == std::string::npos) return {rest, {}};
  return {rest.substr(0, slash), rest.substr(slash)};
}

TPropertyDialog::TPropertyDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("PropertyDialog");
  setWindowTitle(tr("Property"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(NamedLabel(tr("Folder:"), "FolderLabel", this), 0, 0);
  folderEdit_ = new QLineEdit(this);
  folderEdit_->setObjectName("FolderEdit");
  const TFolderRow folderRow = MakeFolderRow(this, folderEdit_, [this] { SelectFolderClick(); });
  // Kept so Execute can disable the browse button together with the folder edit.
  selectFolder_ = folderRow.SelectFolder;
  grid->addLayout(folderRow.Layout, 0, 1);
  grid->addWidget(new QLabel(tr("Password:"), this), 1, 0);
  passwordEdit_ = new QLineEdit(this);
  passwordEdit_->setObjectName("PasswordEdit");
  grid->addWidget(passwordEdit_, 1, 1);
  grid->addWidget(NamedLabel(tr("Comment:"), "CommentLabel", this), 2, 0);
  commentEdit_ = new QLineEdit(this);
  commentEdit_->setObjectName("Comment");
  grid->addWidget(commentEdit_, 2, 1);
  layout->addLayout(grid);

  mirrorsLabel_ = new QLabel(tr("Mirrors:"), this);
  mirrorsLabel_->setObjectName("MirrorsLabel");
  layout->addWidget(mirrorsLabel_);
  mirrorList_ = new QTreeWidget(this);
  mirrorList_->setObjectName("MirrorList");
  mirrorList_->setRootIsDecorated(false);
  mirrorList_->setColumnCount(3);
  mirrorList_->setHeaderLabels({tr("Server"), tr("Path"), tr("Mirror")});
  // The mirror's number comes first.
  mirrorList_->header()->moveSection(2, 0);
  layout->addWidget(mirrorList_, 1);
  extendedInfoCheck_ = new QCheckBox(tr("Extended information about mirrors"), this);
  extendedInfoCheck_->setObjectName("ExtendedInfoCheck");
  layout->addWidget(extendedInfoCheck_);
  // Toggling the check shows or hides the server and path columns at once; showEvent applies the
  // check's state again on each opening.
  connect(extendedInfoCheck_, &QCheckBox::toggled, this, [this] { UpdateMirrorColumns(); });

  const TOkCancelRow buttons = MakeOkCancelRow(this, [this] { OKClick(); });
  ok_ = buttons.Ok;
  cancel_ = buttons.Cancel;
  layout->addLayout(buttons.Layout);
}

bool TPropertyDialog::Execute(TPropertyParams& params) {
  params_ = params;
  // Cleared so the result reports only this run's edits.
  params_.ChangedFields = 0;
  // CollectProperties empties Links when several items are selected, so mirrors appear only for
  // one item that has links.
  const bool mirrors = !params_.Multiple && !params_.Links.empty();
  mirrorsLabel_->setVisible(mirrors);
  mirrorList_->setVisible(mirrors);
  extendedInfoCheck_->setVisible(mirrors);
  mirrorList_->clear();
  if (mirrors) FillMirrors(params_.Links, params_.MirrorIndex);

  folderEdit_->setText(Q(params_.Folder));
  // A started item keeps its folder, so both the edit and the browse button are disabled.
  folderEdit_->setEnabled(!params_.Started);
  selectFolder_->setEnabled(!params_.Started);
  passwordEdit_->setText(Q(params_.Password));
  commentEdit_->setText(Q(params_.Comment));
  // A field is tinted only when several items disagree on it, that is, when its bit is missing
  // from SameFields.
  SetMixed(folderEdit_, params_.Multiple && !(params_.SameFields & pfFolder));
  SetMixed(commentEdit_, params_.Multiple && !(params_.SameFields & pfComment));
  SetMixed(passwordEdit_, params_.Multiple && !(params_.SameFields & pfPassword));
  adjustSize();

  // On cancel the caller's params stay untouched.
  if (exec() != QDialog::Accepted) return false;

  // Any difference between the edit's text and the stored value overwrites the field and sets its
  // bit. A mixed field shown empty and left empty therefore counts as unchanged.
  auto changed = [&](QLineEdit* edit, std::string& field, std::uint8_t bit) {
    const std::string text = S(edit->text());
    if (text != field) {
      field = text;
      params_.ChangedFields |= bit;
    }
  };
  changed(folderEdit_, params_.Folder, pfFolder);
  changed(commentEdit_, params_.Comment, pfComment);
  changed(passwordEdit_, params_.Password, pfPassword);
  if (mirrors) {
    // The current row's position, or -1 when no row is current; any difference from the
    // preselected MirrorIndex sets pfMirror.
    const int index = mirrorList_->currentItem() ? mirrorList_->indexOfTopLevelItem(mirrorList_->currentItem()) : -1;
    if (index != params_.MirrorIndex) {
      params_.MirrorIndex = index;
      params_.ChangedFields |= pfMirror;
    }
  }
  params = params_;
  return true;
}

void TPropertyDialog::FillMirrors(const std::string& links, std::int32_t index) {
  mirrorList_->clear();
  // Rows are labelled with the third header's text plus a 1-based number, e.g. "Mirror 1" and
  // "Mirror 2".
  const QString caption = mirrorList_->headerItem()->text(2);
  int i = 0;
  for (const auto& line : Lines(links)) {
    const TMirrorData m = MirrorOf(line);
    auto* row = new QTreeWidgetItem(mirrorList_);
    row->setText(0, Q(m.Server));
    row->setText(1, Q(m.Path));
    row->setText(2, caption + " " + QString::number(i + 1));
    // The row whose 0-based position equals index becomes current; -1 or an out-of-range index
    // leaves no row current.
    if (i == index) mirrorList_->setCurrentItem(row);
    ++i;
  }
}

void TPropertyDialog::UpdateMirrorColumns() {
  const bool extended = extendedInfoCheck_->isChecked();
  // Only the server and path columns hide; the numbered mirror column always stays.
  mirrorList_->setColumnHidden(0, !extended);
  mirrorList_->setColumnHidden(1, !extended);
}

void TPropertyDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  passwordEdit_->setFocus();
  ok_->setText(Q(Text("SOK")));
  cancel_->setText(Q(Text("SCancel")));
  UpdateMirrorColumns();
}

void TPropertyDialog::OKClick() {
  const QString text = folderEdit_->text();
  // An unchanged folder or an existing directory is accepted at once; otherwise the user is asked
  // whether to create it.
  if (S(text) == params_.Folder || QFileInfo(text).isDir()) {
    accept();
    return;
  }
  if (!ConfirmBox(this, TextFmt("SFolderDoesNotExists", {S(text)}))) return;
  // QDir::mkdir creates only the last path component, so a missing parent makes it fail, which
  // shows the error and keeps the dialog open.
  if (QDir().mkdir(text)) {
    accept();
    return;
  }
  ErrorBox(this, TextFmt("SCanNotCreateDir", {S(text)}));
}

void TPropertyDialog::SelectFolderClick() {
  const std::string chosen = ChooseFolder(this, Text("SSelectFolder"), S(folderEdit_->text()));
  // An empty result keeps the current text.
  if (!chosen.empty()) folderEdit_->setText(Q(chosen));
}

}  // namespace qv
