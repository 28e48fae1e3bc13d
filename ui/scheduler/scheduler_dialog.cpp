/*
 * Builds the schedule editor: a frame with seven day check boxes and two masked time edits, inside
 * a modal dialog with OK and Cancel. Execute loads the schedule into the frame, runs the dialog
 * and, once it is accepted, reads the frame back into the caller's schedule. OK first reads into a
 * scratch schedule, so a bad time shows an error box and keeps the dialog open. Captions come from
 * the text table: the frame sets them when it is built, and the dialog sets them again each time
 * it is shown.
 */
#include "ui/scheduler/scheduler_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/core/errors.h"
#include "engine/core/texts.h"
#include "ui/common/message_boxes.h"
#include "ui/common/qt_text.h"

namespace qv {
namespace {

// Keys are in the order of the schedule's day bits, Monday first, so index day matches bit day in
// LoadSchedule and SaveSchedule.
constexpr const char* kDayTexts[7] = {"SMonday", "STuesday", "SWednesday", "SThursday",
                                      "SFriday", "SSaturday", "SSunday"};

QLineEdit* TimeEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  // Hours of one or two digits, then two digits of minutes.
  edit->setInputMask("09:99; ");
  edit->setMaximumWidth(80);
  return edit;
}

}  // namespace

TSchedulerFrame::TSchedulerFrame(QWidget* parent) : QWidget(parent) {
  setObjectName("SchedulerFrame");
  auto* layout = new QVBoxLayout(this);
  weekDaysLabel_ = new QLabel(this);
  weekDaysLabel_->setObjectName("WeekDaysLabel");
  layout->addWidget(weekDaysLabel_);
  auto* days = new QGridLayout;
  for (int day = 0; day < 7; ++day) {
    weekDays_[day] = new QCheckBox(this);
    weekDays_[day]->setObjectName(QString("WeekDay%1").arg(day));
    // Monday to Thursday fill column 0, rows 0-3; Friday to Sunday fill column 1, rows 0-2.
    days->addWidget(weekDays_[day], day % 4, day / 4);
  }
  layout->addLayout(days);
  auto* times = new QGridLayout;
  timeFromLabel_ = new QLabel(this);
  timeFromLabel_->setObjectName("TimeFromLabel");
  timeToLabel_ = new QLabel(this);
  timeToLabel_->setObjectName("TimeToLabel");
  timeFrom_ = TimeEdit("TimeFromEdit", this);
  timeTo_ = TimeEdit("TimeToEdit", this);
  times->addWidget(timeFromLabel_, 0, 0);
  times->addWidget(timeFrom_, 0, 1);
  times->addWidget(timeToLabel_, 1, 0);
  times->addWidget(timeTo_, 1, 1);
  layout->addLayout(times);
  ApplyLanguage();
}

void TSchedulerFrame::LoadSchedule(const TSchedule& schedule) {
  // Bit day checks box day; bits above 6 have no box and are not shown.
  for (int day = 0; day < 7; ++day) weekDays_[day]->setChecked((schedule.Days >> day) & 1);
  timeFrom_->setText(Q(TimeToText(schedule.TimeFrom)));
  timeTo_->setText(Q(TimeToText(schedule.TimeTo)));
}

// A bad text moves focus to its own edit before throwing, so the user lands on the box to correct;
// OkBtnClick catches the error as std::exception.
double TSchedulerFrame::ReadTime(QLineEdit* edit) {
  if (auto time = ParseTimeText(S(edit->text()))) return *time;
  edit->setFocus();
  throw EVyqError(Text("SInvalidTimeValue"));
}

void TSchedulerFrame::SaveSchedule(TSchedule& schedule) {
  // The times are read into a local schedule that is assigned only at the end, so if either time
  // throws, the caller's schedule stays as it was.
  TSchedule read;
  for (int day = 0; day < 7; ++day)
    if (weekDays_[day]->isChecked()) read.Days |= 1 << day;
  read.TimeFrom = ReadTime(timeFrom_);
  // From is read before To, so when both are bad the From edit gets the focus and the error.
  read.TimeTo = ReadTime(timeTo_);
  schedule = read;
}

void TSchedulerFrame::ApplyLanguage() {
  weekDaysLabel_->setText(Q(Text("SSchedulerWeekDaysLabel")));
  for (int day = 0; day < 7; ++day) weekDays_[day]->setText(Q(Text(kDayTexts[day])));
  timeFromLabel_->setText(Q(Text("SSchedulerDownloadFrom")));
  timeToLabel_->setText(Q(Text("SSchedulerDownloadTo")));
}

// The buttons get no captions here; showEvent sets them.
TSchedulerDialog::TSchedulerDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("SchedulerDialog");
  setWindowTitle(Q(Text("SScheduler")));
  auto* layout = new QVBoxLayout(this);
  frame_ = new TSchedulerFrame(this);
  layout->addWidget(frame_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok_ = new QPushButton(this);
  ok_->setObjectName("OkBtn");
  ok_->setDefault(true);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName("CancelBtn");
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  // OK does not accept at once: OkBtnClick checks the times first.
  connect(ok_, &QPushButton::clicked, this, [this] { OkBtnClick(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TSchedulerDialog::showEvent(QShowEvent* event) {
  ok_->setText(Q(Text("SOK")));
  cancel_->setText(Q(Text("SCancel")));
  // Captions are refreshed at every show, so a language change since construction appears.
  frame_->ApplyLanguage();
  QDialog::showEvent(event);
}

void TSchedulerDialog::OkBtnClick() {
  // The result is thrown away; this read only checks the edits.
  TSchedule scratch;
  try {
    frame_->SaveSchedule(scratch);
  } catch (const std::exception& e) {
    ErrorBox(this, e.what());
    return;
  }
  accept();
}

bool TSchedulerDialog::Execute(TSchedule& schedule) {
  frame_->LoadSchedule(schedule);
  if (exec() != QDialog::Accepted) return false;
  // This reads the same edits that OkBtnClick has just checked, now into the caller's schedule.
  frame_->SaveSchedule(schedule);
  return true;
}

}  // namespace qv
