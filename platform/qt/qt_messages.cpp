#include "platform/qt_messages.h"

#include <QString>
#include <QtGlobal>

namespace platform {
namespace {

QtMessageHandler previousHandler = nullptr;

void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Only the notice itself: a runtime folder Qt finds wrong (its owner, its mode) is still reported.
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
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
