// The whole profile reader: any bytes give settings, the account, the download queue and the upload
// list (or a report of what was refused), never a crash; and what the writer makes of all that reads
// back the same, every refused value then saved as its default and read cleanly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/download/download_manager.h"
#include "engine/download/file_data.h"
#include "engine/profile/preferences.h"
#include "engine/profile/profile_file.h"
#include "ui/upload/upload_controller.h"

namespace {

// Everything the file holds, secrets in clear (their stored form differs at every save), as one text.
std::string Contents(const qv::TLoginInfo& login, const qv::TPreferences& p, const qv::TDownloadManager& manager,
                     const std::string& uploadList) {
  std::string s;
  auto add = [&s](const auto& value) {
    if constexpr (std::is_convertible_v<decltype(value), std::string_view>)
      s += std::string_view(value);
    else
      s += std::to_string(value);
    s += '\x1F';
  };
  add(login.UserName), add(login.SavePassword ? login.Password : std::string());
  add(p.Folder), add(p.ThreadPerFile), add(p.MaxDownloadFiles), add(p.SegmentSize), add(p.MaxDownloadSpeed);
  add(p.Proxy.Enabled);
  if (p.Proxy.Enabled) {
    add(p.Proxy.Host), add(p.Proxy.Port), add(p.Proxy.ProxyType), add(p.Proxy.UseAuthentication);
    if (p.Proxy.UseAuthentication) add(p.Proxy.User), add(p.Proxy.Password);
  }
  add(p.BigIcon), add(p.MainForm.X1), add(p.MainForm.Y1), add(p.MainForm.X2), add(p.MainForm.Y2);
  add(p.Indicator.Visible), add(p.Indicator.AlphaBlend), add(p.Indicator.X), add(p.Indicator.Y);
  add(p.ClipboardMonitor.Behavior), add(p.ClipboardMonitor.AddOneLink), add(p.Language);
  add(p.UrlListColumns), add(p.FileListColumns), add(p.FailCount), add(p.Scheduler), add(p.ExtendedAddMode);
  add(p.NoMessageInTray), add(p.FtpPassword), add(p.FtpThreads), add(p.FtpForbiddenServers);
  add(p.FtpRandomServerSelect), add(p.FtpUseForbidden), add(p.FtpSpeed), add(p.FtpSafeMode);
  for (const auto& item : manager.Items()) {
    add(item->FileId), add(item->FileSize), add(item->State), add(item->Comment), add(item->Url);
    add(item->Reserved), add(item->FileName), add(item->SizeText), add(item->TempFileName), add(item->Referer);
    add(item->Folder), add(item->LinkPassword), add(item->Scheduled);
  }
  add(uploadList);
  return s;
}

struct TProfile {
  qv::TLoginInfo Login;
  qv::TPreferences Preferences;
  qv::TDownloadManager Manager;
  qv::TUploadListManager Uploads;
  qv::TProfileLoadReport Report;

  explicit TProfile(std::string_view bytes) {
    qv::SetDefaultPreferences(Preferences, Login);
    std::string uploadText;
    Report = qv::DecodeProfile(bytes, Login, Preferences, qv::ListPartOf(Manager), uploadText);
    Uploads.LoadFromString(uploadText);
  }
  std::string Encode() {
    // Stored as the program stores an account it keeps while logged out.
    Login.KeepCredentials = true;
    return qv::EncodeProfile(Login, Preferences, qv::ListPartOf(Manager), Uploads.SaveToString());
  }
  std::string Contents() const { return ::Contents(Login, Preferences, Manager, Uploads.SaveToString()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TProfile first(std::string_view(reinterpret_cast<const char*>(data), size));
  if (first.Report.Outcome != qv::TProfileLoadReport::TOutcome::Read &&
      first.Report.Outcome != qv::TProfileLoadReport::TOutcome::Damaged)
    return 0;  // nothing was read
  TProfile second(first.Encode());
  if (second.Report.Outcome != qv::TProfileLoadReport::TOutcome::Read) std::abort();
  if (second.Contents() != first.Contents()) std::abort();
  return 0;
}
