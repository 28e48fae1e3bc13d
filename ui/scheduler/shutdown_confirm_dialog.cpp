/*
 * Builds a frameless, always-on-top question box with a message, a seconds label, a progress bar
 * and two buttons, and runs a countdown over the bar. Ask fills the texts for sleep or power-off,
 * centres the box on the primary screen and opens it without blocking. showEvent resets the bar
 * and starts the timer, and hideEvent stops it. The buttons, the end of the countdown and
 * Withdraw's reject all finish the dialog, and its finished signal routes the result into Answer,
 * which hands it to the stored callback.
 */
#include "ui/scheduler/shutdown_confirm_dialog.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/core/texts.h"
#include "ui/common/qt_text.h"

namespace qv {

TShutdownConfirmDialog::TShutdownConfirmDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("ShutdownConfirmDialog");
  // Without a frame of the window manager the box draws its own edge.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Box);
  outer->addWidget(panel);
  auto* layout = new QVBoxLayout(panel);
  msg_ = new QLabel(panel);
  msg_->setObjectName("MsgLabel");
  msg_->setWordWrap(true);
  sec_ = new QLabel(panel);
  sec_->setObjectName("SecLabel");
  progress_ = new QProgressBar(panel);
  progress_->setObjectName("ProgressBar");
  // The bar's value is the number of seconds gone, so the seconds left are kCountdownSeconds minus
  // the value.
  progress_->setRange(0, kCountdownSeconds);
  progress_->setTextVisible(false);
  layout->addWidget(msg_);
  layout->addWidget(sec_);
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  shutdown_ = new QPushButton(panel);
  shutdown_->setObjectName("ShutdownBtn");
  cancel_ = new QPushButton(panel);
  cancel_->setObjectName("CancelBtn");
  // With Cancel as the default button, Enter declines rather than confirms.
  cancel_->setDefault(true);
  buttons->addWidget(shutdown_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);
  setMinimumWidth(420);
  connect(shutdown_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // finished fires for accept and reject alike, so this is the one place where the result becomes
  // the answer.
  connect(this, &QDialog::finished, this, [this](int result) { Answer(result == QDialog::Accepted); });
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] { TimerTimer(); });
}

void TShutdownConfirmDialog::ShowSeconds() {
  // After 4 ticks the value is 4, so 15 - 4 = 11 seconds are shown.
  const int left = kCountdownSeconds - progress_->value();
  sec_->setText(Q(TextFmt(sleep_ ? "SSleepWillBe" : "SShutdownWillBe", {left})));
}

void TShutdownConfirmDialog::Ask(bool sleep, std::function<void(bool)> answer) {
  sleep_ = sleep;
  answer_ = std::move(answer);
  cancel_->setText(Q(Text("SCancel")));
  msg_->setText(Q(Text(sleep ? "SSleepAlert" : "SShutdownAlert")));
  shutdown_->setText(Q(Text(sleep ? "SSleep" : "SShutdown")));
  progress_->setValue(0);
  ShowSeconds();
  adjustSize();
  // adjustSize runs first so that rect() holds the final size, and the box's centre lands on the
  // screen's centre.
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
  // Modal over the main window, but no loop of its own: the caller's tick is not held up.
  open();
}

void TShutdownConfirmDialog::Withdraw() {
  // Cleared before the reject, so the finished → Answer path finds an empty callback and calls
  // nothing.
  answer_ = nullptr;
  if (isVisible()) reject();
}

void TShutdownConfirmDialog::Answer(bool go) {
  // Taken out first: the answer may ask again.
  auto answer = std::move(answer_);
  // A moved-from std::function is only valid but unspecified, so the reset makes sure it is empty
  // before the call.
  answer_ = nullptr;
  if (answer) answer(go);
}

void TShutdownConfirmDialog::showEvent(QShowEvent* event) {
  // Each show starts the count again from the full 15 seconds.
  progress_->setValue(0);
  ShowSeconds();
  timer_.start();
  QDialog::showEvent(event);
}

void TShutdownConfirmDialog::hideEvent(QHideEvent* event) {
  timer_.stop();
  QDialog::hideEvent(event);
}

void TShutdownConfirmDialog::TimerTimer() {
  // Clamped at kCountdownSeconds; at 15 the dialog accepts, and hiding it stops the timer through
  // hideEvent.
  progress_->setValue(std::min(progress_->value() + 1, kCountdownSeconds));
  ShowSeconds();
  if (progress_->value() >= kCountdownSeconds) accept();
}

}  // namespace qv
