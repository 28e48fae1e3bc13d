#include "handoff/shellext/context_menu.h"

namespace qv::shellext {

// An upward arrow over a tray, dark blue on white: files going up to the service.
platform::HBITMAP LoadMenuBitmap() {
  static constexpr const char* kRows[13] = {
      ".............", "......#......", ".....###.....", "....#####....", "...#######...",
      "......#......", "......#......", "......#......", "......#......", ".#.........#.",
      ".#.........#.", ".###########.", ".............",
  };
  auto bitmap = std::make_shared<platform::TBitmap>();
  bitmap->Width = 13;
  bitmap->Height = 13;
  for (const char* row : kRows) {
    for (int x = 0; x < 13; ++x) {
      const bool ink = row[x] == '#';
      bitmap->Bgr.push_back(ink ? 0x99 : 0xFF);  // blue
      bitmap->Bgr.push_back(ink ? 0x33 : 0xFF);  // green
      bitmap->Bgr.push_back(ink ? 0x00 : 0xFF);  // red
    }
  }
  return bitmap;
}

}  // namespace qv::shellext
