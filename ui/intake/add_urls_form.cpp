/*
 * The Add URL dialog, with a single-line edit and a memo in one place and a button on each to
 * switch views. SetMultiView records the view and calls LayOut, which shows one pair of controls
 * and resizes the dialog to fit. Execute resets both edits, runs the dialog modally and reads the
 * lines from whichever control is shown.
 */
#include "ui/intake/add_urls_form.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "engine/core/texts.h"
#include "ui/common/dialog_parts.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {
constexpr int kGap = 6;
constexpr int kMargin = 8;
constexpr int kWidth = 480;
}  // namespace

TAddUrlsForm::TAddUrlsForm(QWidget* parent) : QDialog(parent) {
  setObjectName("AddUrlsForm");
  setWindowTitle("Add URL");
  Url = new QLineEdit(this);
  Url->setObjectName("Url");
  Urls = new QPlainTextEdit(this);
  Urls->setObjectName("Urls");
  MultiView = new QPushButton("...", this);
  MultiView->setObjectName("MultiView");
  SingleView = new QPushButton("-", this);
  SingleView->setObjectName("SingleView");
  const TOkCancel buttons = MakeOkCancel(this);
  OK = buttons.Ok;
  Cancel = buttons.Cancel;
  connect(MultiView, &QPushButton::clicked, this, [this] { SetMultiView(true); });
  connect(SingleView, &QPushButton::clicked, this, [this] { SetMultiView(false); });
  // Lays the dialog out once at start-up, with the single-line view.
  SetMultiView(false);
}

void TAddUrlsForm::SetMultiView(bool multi) {
  multi_ = multi;
  LayOut();
}

// The visible control, its switch button, and OK and Cancel 6 pixels below it; the client area ends 6
// pixels below OK.
void TAddUrlsForm::LayOut() {
  Url->setVisible(!multi_);
  MultiView->setVisible(!multi_);
  Urls->setVisible(multi_);
  SingleView->setVisible(multi_);
  const int buttonWidth = 28;
  // 480 - 2*8 - 28 - 6 = 430 pixels for the edit; the switch button then starts at x = 8 + 430 + 6
  // = 444.
  const int editWidth = kWidth - 2 * kMargin - buttonWidth - kGap;
  // Both controls get their geometry on every layout, and only visibility tells them apart.
  Url->setGeometry(kMargin, kMargin, editWidth, 24);
  MultiView->setGeometry(kMargin + editWidth + kGap, kMargin, buttonWidth, 24);
  Urls->setGeometry(kMargin, kMargin, editWidth, 160);
  SingleView->setGeometry(kMargin + editWidth + kGap, kMargin, buttonWidth, 24);
  QWidget* shown = multi_ ? static_cast<QWidget*>(Urls) : Url;
  // bottom() is the last pixel row, so one is added. Single view: 8 + 24 - 1 = 31, so the buttons
  // start at 38 and the dialog is 38 + 26 + 6 = 70 high; multi view: buttons at 174, height 206.
  const int top = shown->geometry().bottom() + 1 + kGap;
  // Cancel sits at x = 480 - 8 - 90 = 382, and OK one gap to its left at 286.
  Cancel->setGeometry(kWidth - kMargin - 90, top, 90, 26);
  OK->setGeometry(kWidth - kMargin - 90 - kGap - 90, top, 90, 26);
  setFixedSize(kWidth, OK->geometry().bottom() + 1 + kGap);
}

bool TAddUrlsForm::Execute(std::vector<std::string>& lines) {
  // The button captions are set again on every call.
  OK->setText(Q(Text("SOK")));
  Cancel->setText(Q(Text("SCancel")));
  // Both edits are emptied, so each run starts blank whichever view is shown.
  Urls->clear();
  Url->clear();
  (multi_ ? static_cast<QWidget*>(Urls) : Url)->setFocus();
  // Cleared before exec, so a cancel leaves `lines` empty.
  lines.clear();
  if (exec() != QDialog::Accepted) return false;
  if (multi_) {
    // Empty parts are kept, so a trailing newline gives a last empty line; "a\r\nb" gives "a" and
    // "b" once the '\r' is chopped.
    for (const QString& line : Urls->toPlainText().split('\n')) {
      QString l = line;
      if (l.endsWith('\r')) l.chop(1);
      lines.push_back(S(l));
    }
  } else {
    // Always one entry, even when the edit is empty.
    lines.push_back(S(Url->text()));
  }
  return true;
}

}  // namespace qv
