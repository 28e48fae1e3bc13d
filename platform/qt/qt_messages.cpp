#include "platform/qt_messages.h"

#include <QString>
#include <QtGlobal>

namespace platform {
namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's notices that the desktop's runtime folder is missing, or is another user's (su -m and sudo -E keep
// the caller's XDG_RUNTIME_DIR). The programs keep their runtime files in a folder of their own and name
// what is wrong with that one themselves; a runtime folder Qt finds wrong otherwise (its mode, not a
// folder) is still reported.
bool IsRuntimeFolderNotice(const QString& message) {
  static const QLatin1String notSet("QStandardPaths: XDG_RUNTIME_DIR not set");
  static const QLatin1String runtimeFolder("QStandardPaths: runtime directory '");
  static const QLatin1String notOwned("' is not owned by UID ");
  return message.startsWith(notSet) || (message.startsWith(runtimeFolder) && message.contains(notOwned));
}

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && IsRuntimeFolderNotice(message)) return;
  if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

void QuietQtRuntimeFolderNotice() {
  static const bool installed = [] {
    previousHandler = qInstallMessageHandler(Filter);
    return true;
  }();
  (void)installed;
}

}  // namespace platform
