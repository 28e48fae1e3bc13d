// The notification-area icon: its tip, its menu and its balloons. On a desktop without a system tray
// (a bare X server, the offscreen platform) the icon keeps its tip and records its balloons but shows
// nothing, and the main window stays reachable because hiding to the tray is then not offered.
#pragma once

#include <QIcon>
#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace qv {

// Balloon icons.
enum TBalloonKind { bkNone = 0, bkInfo = 1, bkWarning = 2, bkError = 3 };

// The mouse messages of the tray callback (KEL_TRAY's long parameter).
inline constexpr long kTrayLeftDown = 513;
inline constexpr long kTrayRightUp = 516;

class TTrayIcon : public QObject {
 public:
  explicit TTrayIcon(QObject* parent = nullptr);
  ~TTrayIcon() override;

  // AddTrayIcon: the icon and, when given, the tip. False when the desktop has no tray.
  bool Add(const QIcon& icon, const std::string& tip);
  // DeleteTrayIcon.
  void Delete();
  bool IsAdded() const { return added_; }
  static bool Available();

  void SetTip(const std::string& tip);
  std::string Tip() const { return tip_; }

  // ShowTrayBalloon: the timeout in seconds, an icon by kind. False when nothing could be shown.
  bool ShowBalloon(int timeoutSeconds, const std::string& text, const std::string& title, TBalloonKind kind);
  enum class TBalloonPlace { None, Tray, Window };
  struct TBalloon {
    std::string Text, Title;
    TBalloonKind Kind = bkNone;
    int TimeoutMs = 0;
    TBalloonPlace Place = TBalloonPlace::None;  // where the user saw it (None: nowhere)
  };
  // Every balloon asked for (the last 32), with where it was shown.
  const std::vector<TBalloon>& Balloons() const { return balloons_; }

  // The menu that pops up on the icon (TrayPopup).
  QMenu* Popup() const { return popup_; }
  // KelTray: a left press shows the main window; a right release brings it to the front and opens the
  // menu at the cursor.
  void KelTray(long mouseMessage);
  std::function<void()> ShowMainWindow;
  std::function<void()> BringToFront;
  // Shows a balloon where the desktop has no tray (title, text, milliseconds); true when shown.
  std::function<bool(const std::string& title, const std::string& text, int timeoutMs)> ShowWithoutTray;

 private:
  QSystemTrayIcon* icon_ = nullptr;
  QMenu* popup_ = nullptr;
  bool added_ = false;
  std::string tip_;
  std::vector<TBalloon> balloons_;
};

}  // namespace qv
