// The options dialog's logic without its widgets: the controls' values as filled from the settings,
// the validation of OK (field by field, the first failure named with its field), and the transparency
// mapping of the track bar.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/profile/preferences.h"

namespace qv {

// What the dialog's controls hold.
struct TPreferencesFields {
  std::string Folder;
  std::string ThreadPerFile;
  std::string MaxDownloadFiles;
  std::string SegmentSize;
  bool UseProxy = false;
  std::string ProxyNode;
  std::string ProxyPort;
  int ProxyTypeRow = 0;
  bool ProxyAuthorization = false;
  std::string ProxyUser;
  std::string ProxyPassword;
  bool ShowIndicator = false;
  int TransparencyPosition = 0;  // track bar 0..24
  bool TransparencyMoved = false;  // the user moved the track bar since the dialog was filled
  bool BigIcon = false;
  bool IntegrationWithIe = true;
  int ClipboardBehavior = 0;  // the checked radio button 0..2, -1 none
  bool ClipboardOneLink = false;
  bool ExtendedAddMode = false;
  bool NoMessageInTray = false;
  std::string FtpPassword;
  std::string FtpThreads;
  bool FtpSafeMode = false;
  std::optional<std::string> LanguageFile;  // the file name of the selected language, none selected
};

// The fields that validation can refuse, and the page that holds each.
enum class TPreferencesField { None, Folder, ThreadPerFile, MaxDownloadFiles, SegmentSize, ProxyPort, FtpThreads };
int CategoryOf(TPreferencesField field);

inline constexpr int kTransparencyPositions = 25;
// Track-bar position of a stored transparency, and the transparency stored for a position.
int TransparencyPosition(int alphaBlend);
int AlphaFromPosition(int position);

TPreferencesFields FieldsFromPreferences(const TPreferences& preferences);

struct TPreferencesCheck {
  bool Ok = false;
  TPreferences Edited;
  TPreferencesField Field = TPreferencesField::None;
  std::string Message;
};

// OK's checks in the dialog's order; only the first failure is reported. `askCreateFolder` asks
// whether a missing folder should be created (true: create it). Settings the dialog does not show,
// and the proxy fields while the proxy is off, keep their incoming values.
TPreferencesCheck CheckPreferences(const TPreferences& incoming, const TPreferencesFields& fields,
                                   const std::function<bool(const std::string& folder)>& askCreateFolder);

// The up-down's correction when a count field is left: above its maximum it becomes the maximum.
std::string ClampCountText(const std::string& text, int maximum);

}  // namespace qv
