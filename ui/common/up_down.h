// The up-down beside an edit that holds a count: its two arrows, and the Up and Down keys while the
// edit has the focus, step the edit's number by one within [Minimum, Maximum] and stop at either end.
// The edit stays a plain edit: what the user types stays as typed until the dialog checks it.
#pragma once

#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace qv {

class TUpDown : public QWidget {
  Q_OBJECT
 public:
  // Placed by the caller, normally right of `buddy` (MakeUpDownRow).
  TUpDown(QLineEdit* buddy, QWidget* parent);

  void SetRange(int minimum, int maximum);
  void SetMaximum(int maximum);
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }
  // The position, brought into the range; the edit shows it.
  void SetPosition(int position);
  int Position() const { return position_; }
  // One step up (+1) or down (-1) from the edit's number, or from the position when the edit holds
  // no number.
  void Step(int delta);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* buddy_;
  QToolButton* up_;
  QToolButton* down_;
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
};

// A row of `edit`, narrowed to a count's width, with a new up-down named `name` right beside it.
struct TUpDownRow {
  QHBoxLayout* Layout = nullptr;
  TUpDown* UpDown = nullptr;
};
TUpDownRow MakeUpDownRow(QLineEdit* edit, const char* name, QWidget* parent);

}  // namespace qv
