/*
 * Converts the stored rectangle to position and size, then shrinks and shifts it to fit the
 * screen.
 */
#include "ui/app/window_bounds.h"

namespace qv {

TWindowBounds FitBoundsToScreen(int left, int top, int right, int bottom, int screenWidth, int screenHeight) {
  TWindowBounds b{left, top, right - left, bottom - top};
  if (b.Width > screenWidth) b.Width = screenWidth;
  // For example, left 1500, width 600 on a 1920-wide screen gives left 1320.
  if (b.Left + b.Width > screenWidth) b.Left = screenWidth - b.Width;
  if (b.Height > screenHeight) b.Height = screenHeight;
  if (b.Top + b.Height > screenHeight) b.Top = screenHeight - b.Height;
  return b;
}

}  // namespace qv
