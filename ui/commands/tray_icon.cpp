/*
 * Wraps a Qt tray icon and its context menu. Add and Delete decide whether the icon counts as
 * added; ShowBalloon then sends each balloon to the tray, to the ShowWithoutTray callback, or
 * nowhere, and keeps a record of it. Mouse input reaches KelTray, which calls the ShowMainWindow
 * and BringToFront callbacks when they are set.
 */
#include "ui/commands/tray_icon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include "engine/log/log.h"
#include "ui/common/qt_text.h"

namespace qv {

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent) {
  // The menu has no parent, so the destructor deletes it.
  popup_ = new QMenu;
  popup_->setObjectName("TrayPopup");
  icon_ = new QSystemTrayIcon(this);
  icon_->setContextMenu(popup_);
  connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // A click or double click is routed as a left press, which shows the main window.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) KelTray(kTrayLeftDown);
  });
  // The context menu opens by itself; the main window comes to the front with it.
  connect(popup_, &QMenu::aboutToShow, this, [this] {
    if (BringToFront) BringToFront();
  });
}

TTrayIcon::~TTrayIcon() {
  Delete();
  delete popup_;
}

bool TTrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TTrayIcon::Add(const QIcon& icon, const std::string& tip) {
  icon_->setIcon(icon);
  if (!tip.empty()) SetTip(tip);
  // Set even without a tray, so that balloons still go to ShowWithoutTray instead of being
  // dropped.
  added_ = true;
  if (!Available()) {
    Log(LOG_SYS, "Tray", "No system tray on this desktop; the tray icon is not shown");
    return false;
  }
  icon_->show();
  return true;
}

void TTrayIcon::Delete() {
  // Deleting twice, or deleting before Add, does nothing.
  if (!added_) return;
  added_ = false;
  icon_->hide();
}

void TTrayIcon::SetTip(const std::string& tip) {
  tip_ = tip;
  icon_->setToolTip(Q(tip));
}

bool TTrayIcon::ShowBalloon(int timeoutSeconds, const std::string& text, const std::string& title,
                            TBalloonKind kind) {
  // The history keeps the last 32 requests, dropping the oldest first.
  if (balloons_.size() >= 32) balloons_.erase(balloons_.begin());
  balloons_.push_back({text, title, kind, timeoutSeconds * 1000, TBalloonPlace::None});
  // The reference stays valid because nothing more is pushed in this call.
  TBalloon& balloon = balloons_.back();
  if (!added_) {
    balloon.Place = TBalloonPlace::None;
  } else if (!Available() || !QSystemTrayIcon::supportsMessages()) {
    // The balloon counts as shown in the window only when the callback exists and returns true;
    // otherwise its place stays None.
    if (ShowWithoutTray && ShowWithoutTray(title, text, timeoutSeconds * 1000)) balloon.Place = TBalloonPlace::Window;
  } else {
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    switch (kind) {
      case bkInfo: icon = QSystemTrayIcon::Information; break;
      case bkWarning: icon = QSystemTrayIcon::Warning; break;
      case bkError: icon = QSystemTrayIcon::Critical; break;
      default: break;
    }
    // The tray takes the timeout in milliseconds, as given by seconds * 1000.
    icon_->showMessage(Q(title), Q(text), icon, timeoutSeconds * 1000);
    balloon.Place = TBalloonPlace::Tray;
  }
  // Written once the outcome is known.
  switch (balloon.Place) {
    case TBalloonPlace::Tray: Log(LOG_SYS, "Tray", "Balloon shown: " + text); break;
    case TBalloonPlace::Window: Log(LOG_SYS, "Tray", "Balloon shown in the main window: " + text); break;
    case TBalloonPlace::None: Log(LOG_SYS, "Tray", "Balloon not shown (no tray icon): " + text); break;
  }
  return balloon.Place != TBalloonPlace::None;
}

void TTrayIcon::KelTray(long mouseMessage) {
  // Any other mouse message is ignored.
  if (mouseMessage == kTrayLeftDown) {
    if (ShowMainWindow) ShowMainWindow();
  } else if (mouseMessage == kTrayRightUp) {
    if (BringToFront) BringToFront();
    popup_->popup(QCursor::pos());
  }
}

}  // namespace qv
