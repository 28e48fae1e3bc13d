/*
 * Shows the options read from the script and writes them back on OK. The constructor fills the
 * host list, the three visibility buttons, the check box and the four corner buttons from read_;
 * AddClicked and RemoveClicked change only the list and set changed_. OkClicked also compares the
 * visibility and alignment now chosen with read_, and writes the block through WriteOptions only
 * when something differs and MayChangeScript allows it. ListText, Visibility and Alignment read
 * the controls, so they always give what OK would store at that moment.
 */
#include "handoff/operaoptions/options_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "handoff/operaoptions/script_access.h"

namespace qv::opera {
namespace {

// The dialog's texts are UTF-8, so both overloads decode them as UTF-8.
QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// A sorted list box orders its entries without regard to case.
class THostItem : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  // Used by sortItems and by the list once sorting is enabled, so "b.com" comes after "A.com" and
  // not before it, as a plain comparison would put it.
  bool operator<(const QListWidgetItem& other) const override {
    return text().compare(other.text(), Qt::CaseInsensitive) < 0;
  }
};

// The dialog's measures are given in dialog units (a quarter of the font's average character width,
// an eighth of its height), so the dialog keeps its shape with any font.
struct TDialogUnits {
  // The average width is the advance of the 52 letters divided by 52; for example, an advance of
  // 312 pixels gives 6 pixels a character and x = 1.5 pixels a unit.
  explicit TDialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    x = metrics.horizontalAdvance(alphabet) / 52.0 / 4.0;
    y = metrics.height() / 8.0;
  }
  // Rounds half up: with x = 1.5, X(7) is 10.5 + 0.5, giving 11 pixels.
  int X(int units) const { return static_cast<int>(units * x + 0.5); }
  int Y(int units) const { return static_cast<int>(units * y + 0.5); }
  // The only constructor always replaces both values.
  double x = 1.5;
  double y = 1.6;
};

// The check box shows two or more lines, broken at blanks to fit its width, as a multi-line check box does.
QString WrapToWidth(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  for (const QString& paragraph : text.split('\n')) {
    QString line;
    for (const QString& word : paragraph.split(' ')) {
      const QString candidate = line.isEmpty() ? word : line + ' ' + word;
      // The test on an empty line keeps a single word wider than the width on its own line instead
      // of putting an empty line before it.
      if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
        lines << line;
        line = word;
      } else {
        line = candidate;
      }
    }
    lines << line;
  }
  return lines.join('\n');
}

}  // namespace

TOptionsDialog::TOptionsDialog(const TOptionsTexts& texts, const TOperaOptions& options, std::string scriptPath,
                               QWidget* parent)
    : QDialog(parent), read_(options), path_(std::move(scriptPath)) {
  setWindowTitle(Q(texts.Title));
  QFont dialogFont = font();
  dialogFont.setPointSize(8);
  setFont(dialogFont);
  const TDialogUnits du(dialogFont);

  list_ = new QListWidget(this);
  list_->setObjectName("HostList");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setMinimumSize(du.X(202), du.Y(85));
  edit_ = new QLineEdit(this);
  edit_->setObjectName("HostEdit");
  edit_->setMinimumWidth(du.X(89));
  auto* add = new QPushButton(Q(texts.Add), this);
  add->setObjectName("Add");
  auto* remove = new QPushButton(Q(texts.Remove), this);
  remove->setObjectName("Remove");
  for (auto* button : {add, remove}) {
    button->setAutoDefault(false);
    button->setMinimumWidth(du.X(50));
  }

  auto* display = new QGroupBox(Q(texts.DisplayGroup), this);
  visibility_ = new QButtonGroup(this);
  const char* names[] = {"ShowAlways", "ShowIfLinks", "HideAlways"};
  const char* captions[] = {texts.ShowAlways, texts.ShowIfLinks, texts.HideAlways};
  auto* left = new QVBoxLayout;
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(Q(captions[i]), display);
    radio->setObjectName(names[i]);
    // The button id is the visibility value it stands for: 0 vsAlways, 1 vsIfLinks, 2 vsNever.
    visibility_->addButton(radio, i);
    left->addWidget(radio);
  }
  left->addStretch();

  notOnIgnored_ = new QCheckBox(display);
  notOnIgnored_->setObjectName("NotOnIgnoredHosts");
  notOnIgnored_->setText(WrapToWidth(Q(texts.NotOnIgnoredHosts), QFontMetrics(dialogFont), du.X(79) - du.X(12)));

  // The four corners of the page, placed as the corners they stand for, beside the label.
  auto* corners = new QGroupBox(display);
  alignment_ = new QButtonGroup(this);
  auto* grid = new QGridLayout;
  // Index i is the alignment value, so 0 lands top left, 1 top right, 2 bottom right and 3 bottom
  // left, as in TButtonAlignment.
  const int rows[] = {0, 0, 1, 1};
  const int columns[] = {0, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(corners);
    radio->setObjectName(QString("Align%1").arg(i));
    alignment_->addButton(radio, i);
    grid->addWidget(radio, rows[i], columns[i]);
  }
  auto* cornersRow = new QHBoxLayout(corners);
  cornersRow->addLayout(grid);
  cornersRow->addWidget(new QLabel(Q(texts.Alignment), corners));
  cornersRow->addStretch();

  auto* right = new QVBoxLayout;
  right->addWidget(notOnIgnored_);
  right->addWidget(corners);
  auto* displayRow = new QHBoxLayout(display);
  displayRow->addLayout(left);
  displayRow->addLayout(right);

  auto* ok = new QPushButton(Q(texts.Ok), this);
  ok->setObjectName("OK");
  ok->setDefault(true);
  auto* cancel = new QPushButton(Q(texts.Cancel), this);
  cancel->setObjectName("Cancel");
  cancel->setAutoDefault(false);
  for (auto* button : {ok, cancel}) button->setMinimumWidth(du.X(50));

  auto* editRow = new QHBoxLayout;
  editRow->addWidget(edit_, 1);
  editRow->addWidget(add);
  editRow->addWidget(remove);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addSpacing(du.X(13));
  buttons->addWidget(cancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(du.X(7), du.Y(7), du.X(7), du.Y(7));
  layout->addWidget(list_, 1);
  layout->addLayout(editRow);
  layout->addWidget(display);
  layout->addLayout(buttons);

  connect(add, &QPushButton::clicked, this, [this] { AddClicked(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveClicked(); });
  connect(ok, &QPushButton::clicked, this, [this] { OkClicked(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The values read.
  alignment_->button(read_.Alignment)->setChecked(true);
  // The vsIfLinks bit is tested first: 5 (1 + 4) shows button 1 with the check box on, 6 shows
  // button 2, and 4 shows button 0.
  const int shown = (read_.Visibility & vsIfLinks) ? 1 : (read_.Visibility & vsNever) ? 2 : 0;
  visibility_->button(shown)->setChecked(true);
  notOnIgnored_->setChecked((read_.Visibility & vsNotOnIgnoredHosts) != 0);
  // The stored order is sorted once, and sorting is switched on only afterwards, so later Add
  // entries are placed in order as they are inserted.
  list_->setUpdatesEnabled(false);
  for (const auto& host : ListHosts(read_.List)) list_->addItem(new THostItem(Q(host)));
  list_->sortItems();
  list_->setSortingEnabled(true);
  list_->setUpdatesEnabled(true);
  edit_->setFocus();
}

void TOptionsDialog::AddClicked() {
  bool added = false;
  // Several hosts can be typed at once, split at blanks; ListText is read again for each word, so
  // a host repeated in the same input is added only once.
  for (const QString& word : edit_->text().split(' ', Qt::SkipEmptyParts)) {
    const std::string host = word.toStdString();
    // A site is listed once, whatever its case; a text that cannot be stored in the script is left out.
    if (!IsStorableHost(host) || ListHasHost(ListText(), host)) continue;
    list_->addItem(new THostItem(word));
    added = true;
  }
  // Nothing added leaves changed_ as it was, but the edit is cleared either way.
  if (added) changed_ = true;
  edit_->clear();
  edit_->setFocus();
}

void TOptionsDialog::RemoveClicked() {
  // Only the current item goes, and only when it is selected, even though several items may be
  // selected.
  QListWidgetItem* caret = list_->currentItem();
  if (!caret || !caret->isSelected()) return;
  delete list_->takeItem(list_->row(caret));
  changed_ = true;
}

std::string TOptionsDialog::ListText() const {
  std::string text;
  // Each entry followed by one blank, the form WriteOptions stores; an empty list gives an empty
  // text.
  for (int i = 0; i < list_->count(); ++i) text += list_->item(i)->text().toStdString() + " ";
  return text;
}

int TOptionsDialog::Visibility() const {
  // When no button is checked, checkedId is -1 and the value falls to vsAlways.
  int visibility = visibility_->checkedId() == 1 ? vsIfLinks : visibility_->checkedId() == 2 ? vsNever : vsAlways;
  if (notOnIgnored_->isChecked()) visibility += vsNotOnIgnoredHosts;
  return visibility;
}

int TOptionsDialog::Alignment() const {
  const int checked = alignment_->checkedId();
  // When no corner is checked, checkedId is -1 and the default is stored.
  return checked < 0 ? kDefaultAlignment : checked;
}

void TOptionsDialog::OkClicked() {
  // List edits already set changed_; the other two values count as changed only when they differ
  // from those read, so choosing a value and then choosing the old one back again writes nothing.
  if (Visibility() != read_.Visibility || Alignment() != read_.Alignment) changed_ = true;
  // A failed save is not shown; the script then stays as it was.
  if (changed_) saved_ = MayChangeScript(path_) && WriteOptions(ListText(), path_, Visibility(), Alignment());
  // OK closes the dialog whatever the save gave.
  accept();
}

}  // namespace qv::opera
