// The program-wide closing flag: set by the main window when the program closes, read by every loader
// wait and transfer callback so that workers end promptly.
#pragma once

namespace qv {

void SetClosing(bool closing = true);
bool IsClosing();

}  // namespace qv
