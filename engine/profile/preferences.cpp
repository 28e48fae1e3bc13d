/*
 * Supplies the profile's defaults: the row lookup in the proxy-type table, the default download
 * folder, and the values SetDefaultPreferences writes before a profile is read.
 */
#include "engine/profile/preferences.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace qv {

int ProxyTypeIndex(std::int32_t value) {
  for (std::size_t i = 0; i < ProxyTypes.size(); ++i)
    if (ProxyTypes[i].Value == value) return static_cast<int>(i);
  // A stored type that is not in the table falls back to row 0, HTTP.
  return 0;
}

std::string DefaultDownloadFolder() {
  std::string home;
  // HOME wins when it is set and non-empty. Otherwise the password-database entry of the real user
  // is used, and failing that, /tmp.
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = "/tmp";
  }
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/Quarvel";
}

void SetDefaultPreferences(TPreferences& p, TLoginInfo& loginInfo) {
  p.Folder = DefaultDownloadFolder();
  p.ThreadPerFile = 2;
  p.MaxDownloadFiles = 3;
  // 4096 equals MinSegmentSize, the smallest value the allowed range permits.
  p.SegmentSize = 4096;
  p.Proxy.Enabled = false;
  p.MaxDownloadSpeed = 1e300;
  p.Indicator.Visible = true;
  p.Indicator.AlphaBlend = 128;
  p.Indicator.X = -48;
  p.Indicator.Y = 0;
  p.BigIcon = true;
  p.MainForm = {0, 0, 700, 500};
  p.ClipboardMonitor.Behavior = 2;
  p.ClipboardMonitor.AddOneLink = true;
  p.Language = "default.lang";
  p.UrlListColumns.clear();
  p.FileListColumns.clear();
  p.FirstTime = true;
  p.FailCount = 0;
  p.ExtendedAddMode = false;
  p.NoMessageInTray = false;
  p.FtpPassword.clear();
  p.FtpThreads = 2;
  p.FtpForbiddenServers.clear();
  p.FtpRandomServerSelect = true;
  p.FtpUseForbidden = false;
  p.FtpSpeed.clear();
  p.FtpSafeMode = true;
  loginInfo.SavePassword = true;
}

}  // namespace qv
