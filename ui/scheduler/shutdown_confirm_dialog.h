// The question before the computer sleeps or powers off after the downloads: a borderless box in the
// middle of the screen that counts down 15 seconds and then answers "go ahead" by itself. It is shown
// over the main window without a loop of its own, so everything else of the program goes on meanwhile.
#pragma once

#include <QDialog>
#include <QTimer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

class TShutdownConfirmDialog : public QDialog {
 public:
  static constexpr int kCountdownSeconds = 15;

  explicit TShutdownConfirmDialog(QWidget* parent = nullptr);

  // Shows the question and returns at once. `answer` is called once: true for the button or the end of
  // the countdown, false for Cancel or a close.
  void Ask(bool sleep, std::function<void(bool go)> answer);
  // Closes the question without calling its answer.
  void Withdraw();
  // One step of the countdown (the timer's tick).
  void TimerTimer();
  // The countdown's step (tests shorten it).
  void SetStepMs(int ms) { timer_.setInterval(ms); }

  QLabel* MsgLabel() const { return msg_; }
  QLabel* SecLabel() const { return sec_; }
  QPushButton* ShutdownBtn() const { return shutdown_; }
  QPushButton* CancelBtn() const { return cancel_; }
  QProgressBar* ProgressBar() const { return progress_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void ShowSeconds();

  void Answer(bool go);

  bool sleep_ = true;
  std::function<void(bool)> answer_;
  QLabel* msg_ = nullptr;
  QLabel* sec_ = nullptr;
  QPushButton* shutdown_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QTimer timer_;
};

}  // namespace qv
