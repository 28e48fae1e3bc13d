/*
 * Draws and drives the floating indicator. A 48 x 48 bitmap holds the state image at the top and
 * the speed bars below; Redraw rebuilds it on each image change or sample, and paintEvent copies
 * it to the window. A press starts a hold timer, so either moving or holding starts a drag. During
 * the drag the mouse is grabbed and the window follows the cursor, kept on screen by Clamp.
 * Clicks, moves and drops go to the owner's callbacks.
 */
#include "ui/commands/indicator.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "engine/log/log.h"

namespace qv {

QImage IndicatorStateImage(int index) {
  static const QColor tiers[3] = {QColor(230, 170, 20), QColor(40, 150, 60), QColor(130, 130, 130)};
  QImage image(TIndicator::kSize, 30, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // Indexes outside 0..8 give a fully transparent image. index / 3 picks the colour and index % 3
  // the frame; for example, 5 gives the second colour with frame 2, whose arrow is drawn 3 px
  // lower.
  if (index < 0 || index > 8) return image;
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(tiers[index / 3]);
  p.drawEllipse(QRectF(12, 2, 24, 24));
  // The arrow of a running download moves between two frames.
  const int frame = index % 3;
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
  const int dy = frame == 2 ? 3 : 0;
  p.drawLine(QPointF(24, 7 + dy), QPointF(24, 18 + dy));
  p.drawLine(QPointF(19, 13 + dy), QPointF(24, 18 + dy));
  p.drawLine(QPointF(29, 13 + dy), QPointF(24, 18 + dy));
  return image;
}

TIndicator::TIndicator()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      bitmap_(kSize, kSize, QImage::Format_RGB32) {
  setObjectName("Indicator");
  setFixedSize(kSize, kSize);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAcceptDrops(true);
  hold_.setSingleShot(true);
  hold_.setInterval(kHoldMs);
  connect(&hold_, &QTimer::timeout, this, [this] { StartDragging(QCursor::pos()); });
  move(0, 0);
  // Redraw runs here so the bitmap holds a picture before the first paint.
  SetAlphaBlend(alphaBlend_);
  Redraw();
}

TIndicator::~TIndicator() = default;

QRect TIndicator::ScreenRect() const {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  // With no screen at all, a fixed 1024 x 768 rectangle is used.
  return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

void TIndicator::SetImageIndex(int index) {
  imageIndex_ = index;
  Redraw();
}

void TIndicator::SetAlphaBlend(int value) {
  alphaBlend_ = std::clamp(value, 0, 255);
  setWindowOpacity(alphaBlend_ / 255.0);
}

void TIndicator::SetVisible(bool visible) {
  // An unchanged visibility returns at once, so the position is clamped only when the indicator
  // turns visible.
  if (visible == visible_) return;
  visible_ = visible;
  if (visible) {
    // A position stored for another screen size is brought back onto this one.
    move(Clamp(pos()));
    show();
  } else {
    hide();
  }
}

QPoint TIndicator::Clamp(QPoint p) const {
  const QRect r = ScreenRect();
  // Example: on a screen spanning x 0..1919, the largest x is 1920 - 48 = 1872. std::max keeps the
  // bounds in order on a screen smaller than the indicator.
  p.setX(std::clamp(p.x(), r.left(), std::max(r.left(), r.right() + 1 - kSize)));
  p.setY(std::clamp(p.y(), r.top(), std::max(r.top(), r.bottom() + 1 - kSize)));
  return p;
}

void TIndicator::MoveTo(int x, int y) {
  const QRect r = ScreenRect();
  // Example on a 1920-wide screen: x = -100 becomes 1820. GetPosition turns 1820 back into -100,
  // since it lies right of 960.
  if (x < 0) x += r.width();
  if (y < 0) y += r.height();
  move(Clamp(QPoint(r.left() + x, r.top() + y)));
}

QPoint TIndicator::GetPosition() const {
  const QRect r = ScreenRect();
  int x = pos().x() - r.left();
  int y = pos().y() - r.top();
  if (x > r.width() / 2) x -= r.width();
  if (y > r.height() / 2) y -= r.height();
  return {x, y};
}

void TIndicator::AddSample(double speed) {
  bars_.AddSample(speed);
  Redraw();
}

void TIndicator::Redraw() {
  bitmap_.fill(Qt::white);
  QPainter p(&bitmap_);
  if (imageIndex_ >= 0) p.drawImage(0, 1, IndicatorStateImage(imageIndex_));
  std::vector<int> heights;
  // Step may change the scale, so the old value is taken first and any change is logged.
  const double before = bars_.Scale();
  if (bars_.Step(heights)) {
    if (bars_.Scale() != before) LogFmt(LOG_INDICATOR, "Indicator", "NewScale = %.2f", FormatArgs(bars_.Scale()));
    p.setPen(QColor(0, 255, 0));
    // Bars stand from x 3 to 44, at most kFullBar pixels high.
    for (int i = 0; i < TIndicatorBars::kSamples; ++i)
      if (heights[i] > 0) p.drawLine(3 + i, 44, 3 + i, 45 - heights[i]);  // heights[i] pixels, 44 upwards
  }
  p.end();
  update();
}

void TIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, bitmap_);
}

void TIndicator::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (OnMoved) OnMoved();
}

void TIndicator::StartDragging(const QPoint& cursor) {
  hold_.stop();
  dragging_ = true;
  lastCursor_ = cursor;
  // Grabbing the mouse keeps move events coming while the cursor is outside the small window.
  grabMouse();
}

void TIndicator::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  if (!dragging_) {
    hold_.start();
    lastCursor_ = event->globalPosition().toPoint();
  }
}

void TIndicator::mouseMoveEvent(QMouseEvent* event) {
  const QPoint cursor = event->globalPosition().toPoint();
  // A move before the hold time runs out starts the drag from the press position, so the first
  // step covers the distance already moved.
  if (hold_.isActive()) StartDragging(lastCursor_);
  if (!dragging_) return;
  move(Clamp(pos() + (cursor - lastCursor_)));
  lastCursor_ = cursor;
}

void TIndicator::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (OnRightClick) OnRightClick();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  // The hold timer stops with the button: a short click never leaves the indicator on the cursor.
  hold_.stop();
  if (dragging_) {
    dragging_ = false;
    releaseMouse();
  }
}

void TIndicator::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The hold timer is stopped so that a double click never starts a drag.
  hold_.stop();
  if (OnDoubleClick) OnDoubleClick();
}

void TIndicator::dragEnterEvent(QDragEnterEvent* event) {
  // The answer is kept for the drag-move events, which do not ask again.
  acceptDrag_ = event->mimeData() && AcceptsData && AcceptsData(*event->mimeData());
  if (acceptDrag_) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TIndicator::dragMoveEvent(QDragMoveEvent* event) {
  if (acceptDrag_) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TIndicator::dropEvent(QDropEvent* event) {
  if (!event->mimeData()) return;
  // The data is copied and handled after the drop has returned: a message box while the drag source
  // waits would block it.
  auto copy = std::make_shared<QMimeData>();
  for (const QString& format : event->mimeData()->formats()) copy->setData(format, event->mimeData()->data(format));
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // With this as the context object, the call is dropped if the indicator is destroyed first.
  QTimer::singleShot(0, this, [this, copy] {
    if (OnDrop) OnDrop(*copy);
  });
}

}  // namespace qv
