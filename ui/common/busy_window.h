// The process-wide busy animation shown over a list while the list waits for an answer (the account
// list). A child overlay of the list, not a window of its own: it moves, hides and goes with the list
// and lets clicks through to it.
#pragma once

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

class QLabel;
class QWidget;

namespace qv {

class TAnimationWnd : public QObject {
 public:
  TAnimationWnd();
  ~TAnimationWnd() override;

  // Shows `images` frame by frame every intervalMs over the centre of `tree`, from frame 0.
  void ShowBusyOver(QWidget* tree, const QList<QPixmap>& images, int intervalMs);
  void MoveBusyOver(QWidget* tree);
  void HideBusy();
  void Tick();

  bool IsShown() const;
  int Frame() const { return frame_; }
  QWidget* Overlay() const;

 protected:
  // Keeps the overlay centred while its list changes size.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void DrawFrame();
  QPointer<QLabel> label_;
  QList<QPixmap> images_;
  QTimer timer_;
  int frame_ = 0;
};

// The one instance of the process (made on first use, lives to the end of the process).
TAnimationWnd& AnimationWnd();
void ShowBusyOver(QWidget* tree, const QList<QPixmap>& images, int intervalMs);
void MoveBusyOver(QWidget* tree);
void HideBusy();

// The main window's "ProcessingAnimation" frames: 173 x 59 pixels each.
QList<QPixmap> ProcessingAnimation();

}  // namespace qv
