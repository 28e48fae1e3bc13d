// The scheduler dialog: a frame with the seven week days and the two times of the daily window, and
// OK / Cancel. A wrong time keeps the dialog open with the focus on its field.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>

#include "ui/scheduler/schedule.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class TSchedulerFrame : public QWidget {
 public:
  explicit TSchedulerFrame(QWidget* parent = nullptr);

  void LoadSchedule(const TSchedule& schedule);
  // Raises EVyqError (SInvalidTimeValue) for a wrong time, after giving its field the focus.
  void SaveSchedule(TSchedule& schedule);
  static double ReadTime(QLineEdit* edit);
  void ApplyLanguage();

  QCheckBox* WeekDay(int day) const { return weekDays_[day]; }
  QLineEdit* TimeFromEdit() const { return timeFrom_; }
  QLineEdit* TimeToEdit() const { return timeTo_; }

 private:
  std::array<QCheckBox*, 7> weekDays_{};
  QLineEdit* timeFrom_ = nullptr;
  QLineEdit* timeTo_ = nullptr;
  QLabel* weekDaysLabel_ = nullptr;
  QLabel* timeFromLabel_ = nullptr;
  QLabel* timeToLabel_ = nullptr;
};

class TSchedulerDialog : public QDialog {
 public:
  explicit TSchedulerDialog(QWidget* parent = nullptr);

  // Loads the frame, shows the dialog modally and on OK saves the frame into `schedule`.
  bool Execute(TSchedule& schedule);
  TSchedulerFrame* Frame() const { return frame_; }
  QPushButton* OkBtn() const { return ok_; }
  QPushButton* CancelBtn() const { return cancel_; }
  void OkBtnClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TSchedulerFrame* frame_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace qv
