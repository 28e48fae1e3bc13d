/*
 * Shows a looping frame animation in a transparent label, made a child of the widget it covers. A
 * timer advances the frame through Tick, and an event filter on that widget keeps the label
 * centred when the widget is resized. One shared instance is reached through AnimationWnd and the
 * free functions.
 */
#include "ui/common/busy_window.h"

#include <QEvent>
#include <QLabel>
#include <cmath>
#include <QPainter>
#include <QWidget>

namespace qv {

TAnimationWnd::TAnimationWnd() {
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TAnimationWnd::~TAnimationWnd() = default;

QWidget* TAnimationWnd::Overlay() const { return label_.data(); }

// Counts as shown only while the label exists, is visible and the timer runs.
bool TAnimationWnd::IsShown() const { return label_ && !label_->isHidden() && timer_.isActive(); }

void TAnimationWnd::ShowBusyOver(QWidget* tree, const QList<QPixmap>& images, int intervalMs) {
  if (!tree) return;
  images_ = images;
  if (!label_ || label_->parentWidget() != tree) {
    // A label over another widget is deleted and made again under the new one; QPointer leaves it
    // null if Qt already deleted it with its old parent.
    delete label_.data();
    label_ = new QLabel(tree);
    label_->setObjectName("BusyOverlay");
    // Clicks pass through to the list below.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setAttribute(Qt::WA_TranslucentBackground);
    tree->installEventFilter(this);
  }
  MoveBusyOver(tree);
  frame_ = 0;
  timer_.setInterval(intervalMs);
  timer_.start();
  // Frame 0 is drawn at once, not after the first interval.
  DrawFrame();
  label_->show();
  label_->raise();
}

void TAnimationWnd::MoveBusyOver(QWidget* tree) {
  if (!label_ || !tree || images_.isEmpty()) return;
  // The first frame's size is used for every frame.
  const QSize image = images_.first().size();
  // Truncated toward zero, as the centring of the original window.
  const int x = (tree->width() - image.width()) / 2;
  // E.g. a 400 x 300 list and a 173 x 59 frame give (113, 120); a list narrower than the frame
  // gives a negative x.
  const int y = (tree->height() - image.height()) / 2;
  label_->setGeometry(x, y, image.width(), image.height());
}

bool TAnimationWnd::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && label_ && watched == label_->parentWidget())
    MoveBusyOver(label_->parentWidget());
  return QObject::eventFilter(watched, event);
}

void TAnimationWnd::HideBusy() {
  timer_.stop();
  if (label_) label_->hide();
}

void TAnimationWnd::Tick() {
  if (images_.isEmpty()) return;
  // Wraps back to the first frame after the last.
  if (++frame_ >= images_.size()) frame_ = 0;
  DrawFrame();
}

void TAnimationWnd::DrawFrame() {
  // Guards against a missing label or frame list.
  if (!label_ || frame_ < 0 || frame_ >= images_.size()) return;
  label_->setPixmap(images_[frame_]);
}

TAnimationWnd& AnimationWnd() {
  // Reachable until the end of the process; its overlay belongs to the list it is shown over.
  static TAnimationWnd* wnd = new TAnimationWnd;
  return *wnd;
}

void ShowBusyOver(QWidget* tree, const QList<QPixmap>& images, int intervalMs) {
  AnimationWnd().ShowBusyOver(tree, images, intervalMs);
}
void MoveBusyOver(QWidget* tree) { AnimationWnd().MoveBusyOver(tree); }
void HideBusy() { AnimationWnd().HideBusy(); }

QList<QPixmap> ProcessingAnimation() {
  QList<QPixmap> frames;
  constexpr int kFrames = 8;
  for (int i = 0; i < kFrames; ++i) {
    QPixmap p(173, 59);
    p.fill(Qt::transparent);
    {
      QPainter painter(&p);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      for (int d = 0; d < kFrames; ++d) {
        // A ring of dots whose bright dot goes round.
        painter.setBrush(QColor(40, 90, 200, d == i ? 255 : 70));
        // Eight dots spaced evenly on a circle of radius 22 around (86, 29); frame i brightens dot
        // i.
        const double angle = 2 * 3.14159265358979 * d / kFrames;
        painter.drawEllipse(QPoint(86 + static_cast<int>(22 * std::cos(angle)), 29 + static_cast<int>(22 * std::sin(angle))),
                            5, 5);
      }
    }
    frames.push_back(p);
  }
  return frames;
}

}  // namespace qv
