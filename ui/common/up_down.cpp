#include "ui/common/up_down.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/core/text_ops.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

QToolButton* Arrow(Qt::ArrowType type, const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setArrowType(type);
  button->setAutoRepeat(true);
  // The focus stays in the edit: the arrows are for the mouse, the keys for the edit.
  button->setFocusPolicy(Qt::NoFocus);
  // The two arrows share the up-down's height, whatever an arrow button would ask for on its own.
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
  button->setFixedWidth(18);
  return button;
}

}  // namespace

TUpDown::TUpDown(QLineEdit* buddy, QWidget* parent) : QWidget(parent), buddy_(buddy) {
  up_ = Arrow(Qt::UpArrow, "Up", this);
  down_ = Arrow(Qt::DownArrow, "Down", this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up_);
  layout->addWidget(down_);
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  buddy_->installEventFilter(this);
}

void TUpDown::SetRange(int minimum, int maximum) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  position_ = std::clamp(position_, minimum_, maximum_);
}

void TUpDown::SetMaximum(int maximum) { SetRange(minimum_, maximum); }

void TUpDown::SetPosition(int position) {
  position_ = std::clamp(position, minimum_, maximum_);
  buddy_->setText(QString::number(position_));
}

void TUpDown::Step(int delta) {
  // The edit's number counts even outside the range: a step from 9 down gives 8, up gives the maximum.
  const auto typed = ParseInteger<int>(S(buddy_->text()), {.Blanks = kLineBlanks, .PlusSign = true});
  const long long from = typed ? *typed : position_;
  SetPosition(static_cast<int>(std::clamp<long long>(from + delta, minimum_, maximum_)));
}

bool TUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

TUpDownRow MakeUpDownRow(QLineEdit* edit, const char* name, QWidget* parent) {
  TUpDownRow row;
  row.UpDown = new TUpDown(edit, parent);
  row.UpDown->setObjectName(name);
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
  // As tall as its edit: the row stays a one-line row of the form.
  row.UpDown->setFixedHeight(edit->sizeHint().height());
  row.Layout = new QHBoxLayout;
  row.Layout->setSpacing(0);
  row.Layout->addWidget(edit);
  row.Layout->addWidget(row.UpDown);
  row.Layout->addStretch(1);
  return row;
}

}  // namespace qv
