// The settings record, the account record and their defaults, the proxy-type table and the language-list
// entry. The main window holds one TPreferences and one TLoginInfo for the whole run; the profile file
// (profile_file.h) stores both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/service/loader.h"  // TProxyInfo

namespace qv {

enum TAccountState : std::uint8_t {
  asNotLoggedIn = 0,
  asVexa = 1,  // premium
  asFree = 2,
  asLoggingIn = 3,
};

struct TLoginInfo {
  TAccountState State = asNotLoggedIn;
  std::string UserName;
  std::string Password;
  bool SavePassword = false;
  // Set by the login flow while a login failed for lack of network: the profile then keeps the stored
  // user name and password although the state is asNotLoggedIn. A logout or a rejected password clears
  // it. Not stored in the file.
  bool KeepCredentials = false;
};

struct TIndicatorSettings {
  bool Visible = false;
  std::int32_t AlphaBlend = 0;  // 0..255
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

struct TMainFormBounds {
  std::int32_t X1 = 0;  // left
  std::int32_t Y1 = 0;  // top
  std::int32_t X2 = 0;  // right
  std::int32_t Y2 = 0;  // bottom
};

struct TClipboardMonitorSettings {
  std::uint8_t Behavior = 0;  // 0 off, 1 dialog, 2 add without a dialog
  bool AddOneLink = false;
};

// Every field is named after the key under which the profile stores it.
struct TPreferences {
  std::string Folder;
  std::int32_t ThreadPerFile = 0;
  std::int32_t MaxDownloadFiles = 0;
  std::int32_t SegmentSize = 0;
  TProxyInfo Proxy{};
  double MaxDownloadSpeed = 0;  // stored and read; nothing acts on it
  TIndicatorSettings Indicator;
  bool BigIcon = false;
  TMainFormBounds MainForm;
  TClipboardMonitorSettings ClipboardMonitor;
  std::string Language;
  std::string UrlListColumns;
  std::string FileListColumns;
  bool FirstTime = false;
  std::int32_t FailCount = 0;
  std::string Scheduler;
  bool ExtendedAddMode = false;
  bool NoMessageInTray = false;
  std::string FtpPassword;
  std::int32_t FtpThreads = 0;
  std::string FtpForbiddenServers;
  bool FtpRandomServerSelect = false;
  bool FtpUseForbidden = false;
  std::string FtpSpeed;
  bool FtpSafeMode = false;
};

struct TProxyTypeRec {
  std::int32_t Value;  // the proxy type handed to libcurl
  std::string_view Name;
};

inline constexpr std::array<TProxyTypeRec, 3> ProxyTypes{{{0, "HTTP"}, {4, "SOCKS 4"}, {5, "SOCKS 5"}}};

// The row of ProxyTypes whose Value equals the given one; row 0 when none does.
int ProxyTypeIndex(std::int32_t value);

// One entry of the preferences dialog's language list.
class TLanguage {
 public:
  TLanguage(std::string name, std::string fileName) : Name(std::move(name)), FileName(std::move(fileName)) {}
  std::string Name;      // the language's display name
  std::string FileName;  // the language file's path
};

// $HOME/Quarvel: where new downloads go until the user chooses another folder.
std::string DefaultDownloadFolder();

// Fills the fields that have a default; Scheduler stays empty until a profile has been read.
void SetDefaultPreferences(TPreferences& preferences, TLoginInfo& loginInfo);

// The ranges the preferences dialog enforces; the profile reader holds stored values to the same ranges.
inline constexpr std::int32_t MinThreadPerFile = 1, MaxThreadPerFile = 8;
inline constexpr std::int32_t MinMaxDownloadFiles = 1, MaxMaxDownloadFiles = 8;
inline constexpr std::int32_t MinFtpThreads = 1, MaxFtpThreads = 5;
inline constexpr std::int32_t MinProxyPort = 1, MaxProxyPort = 65535;
// Bytes per download segment. Below 4 KiB every few bytes would be one synchronous hand-over; above
// 16 MiB one segment would hold a stream's whole memory share. The partial-file reader accepts more
// (files written by older versions), never less than the writer may use.
inline constexpr std::int32_t MinSegmentSize = 4096, MaxSegmentSize = 16 * 1024 * 1024;

}  // namespace qv
