// Placing the main window at its stored rectangle without letting it hang off the screen.
#pragma once

namespace qv {

struct TWindowBounds {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// From the stored rectangle (left, top, right, bottom): a size larger than the screen is cut to the
// screen, and a window reaching past the right or bottom edge is moved back inside. Negative left or
// top positions stay as stored.
TWindowBounds FitBoundsToScreen(int left, int top, int right, int bottom, int screenWidth, int screenHeight);

}  // namespace qv
