// What Qt itself prints on standard error (target platform_qt).
#pragma once

namespace platform {

// Call first in main, before the application object exists. Qt's notices that the desktop set no
// XDG_RUNTIME_DIR (and that it defaults to a folder of its own), or that the one named belongs to another
// user (under sudo -E), are left out: Qt looks there only for a sandbox's marker file, and the programs
// keep their runtime files in their own folder, whose problems they name themselves. Every other message
// of Qt reaches its handler as before.
void QuietQtRuntimeFolderNotice();

}  // namespace platform
