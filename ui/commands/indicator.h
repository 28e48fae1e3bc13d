// The floating drop indicator: a 48 x 48 frameless window above the others, out of the task bar,
// showing the account's state image and a bar graph of the download speed of the last 42 seconds.
// It is dragged by pressing and moving or by holding the button for 250 ms; a double click brings the
// main window back; a right click opens the tray menu; links and files dropped on it go where a drop
// on the download lists goes. Positions near the right or bottom edge are kept from that edge.
#pragma once

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "ui/commands/indicator_bars.h"

class QMimeData;

namespace qv {

class TIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 48;
  static constexpr int kHoldMs = 250;

  TIndicator();
  ~TIndicator() override;

  void SetImageIndex(int index);
  int ImageIndex() const { return imageIndex_; }
  // The transparency 0..255; applied where the desktop composes windows, else only kept.
  void SetAlphaBlend(int value);
  int AlphaBlend() const { return alphaBlend_; }
  void SetVisible(bool visible);
  bool IsShown() const { return visible_; }
  // A negative X counts from the right screen edge, a negative Y from the bottom; the indicator is
  // kept fully on the screen.
  void MoveTo(int x, int y);
  // The top-left corner, counted from the right (bottom) edge when it lies right of (below) the
  // screen's middle.
  QPoint GetPosition() const;
  void AddSample(double speed);
  const TIndicatorBars& Bars() const { return bars_; }
  const QImage& Bitmap() const { return bitmap_; }
  bool Dragging() const { return dragging_; }
  bool HoldTimerActive() const { return hold_.isActive(); }

  // The owner's reactions: the window moved, a double click, a right click, a drop (after the drop
  // event has returned, with a copy of the data).
  std::function<void()> OnMoved;
  std::function<void()> OnDoubleClick;
  std::function<void()> OnRightClick;
  std::function<void(const QMimeData& data)> OnDrop;
  // Whether dragged data is of use (the same classification as the lists).
  std::function<bool(const QMimeData& data)> AcceptsData;

  // The screen the indicator lives on.
  QRect ScreenRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void Redraw();
  void StartDragging(const QPoint& cursor);
  QPoint Clamp(QPoint topLeft) const;

  QImage bitmap_;
  TIndicatorBars bars_;
  int imageIndex_ = -1;
  int alphaBlend_ = 128;
  bool visible_ = false;
  bool dragging_ = false;
  bool acceptDrag_ = false;
  QPoint lastCursor_;
  QTimer hold_;
};

// The state image of an index (0..8: premium, free, guest, each idle and two active frames).
QImage IndicatorStateImage(int index);

}  // namespace qv
