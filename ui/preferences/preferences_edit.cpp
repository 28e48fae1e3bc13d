/*
 * Moves preferences between the stored record and the options dialog's text fields.
 * FieldsFromPreferences turns a record into field texts and control positions. CheckPreferences
 * validates those fields step by step in dialog order, starting from a copy of the incoming
 * record. It stops at the first bad field, which it names in check.Field along with a message.
 * Only after every step passes is Ok set and Edited ready to store. The transparency helpers
 * convert between an alpha value of 0..255 and a track-bar position.
 */
#include "ui/preferences/preferences_edit.h"

#include <filesystem>
#include <sys/stat.h>

#include "engine/core/byte_count.h"
#include "engine/core/errors.h"
#include "engine/core/text_ops.h"
#include "engine/core/texts.h"

namespace qv {
namespace {

std::optional<int> ParseInt(const std::string& text) {
  // ParseInteger accepts a leading plus sign and the given line blanks, so " +5 " reads as 5.
  return ParseInteger<int>(text, {.Blanks = kLineBlanks, .PlusSign = true});
}

// An integer field within its range, or the failure that names it.
struct TIntField {
  TPreferencesField Field;
  std::string Name;  // the text naming the setting in the range message
  int Min, Max;
};

bool ReadIntField(const std::string& text, const TIntField& f, int& out, TPreferencesCheck& check) {
  const auto value = ParseInt(text);
  // The field is named before parsing so a failure points at it. It is reset to None only on
  // success, and out keeps its old value on failure.
  check.Field = f.Field;
  if (!value) {
    check.Message = Format("'%s' is not a valid integer value", FormatArgs(std::string(Trim(text, kLineBlanks))));
    return false;
  }
  if (*value < f.Min || *value > f.Max) {
    check.Message = TextFmt("SOutOfRange", FormatArgs(f.Name, f.Min, f.Max));
    return false;
  }
  out = *value;
  check.Field = TPreferencesField::None;
  return true;
}

}  // namespace

// ProxyPort maps to 1 and FtpThreads to 6; every other field, including None, maps to 0.
int CategoryOf(TPreferencesField field) {
  switch (field) {
    case TPreferencesField::ProxyPort: return 1;
    case TPreferencesField::FtpThreads: return 6;
    default: return 0;
  }
}

int TransparencyPosition(int alphaBlend) {
  // The result is scaled by kTransparencyPositions and rounded down. For example, with 10
  // positions, alpha 255 gives 10 and position 9, and alpha 200 gives 7 and position 6.
  const int c = alphaBlend * kTransparencyPositions / 255;
  return c > 0 ? c - 1 : 0;
}

// Continuing that example, position 6 maps back to 7*255/10 = 178, not 200. Reading it again gives
// 178 -> position 5 -> 153, so the value drops further on each round trip.
int AlphaFromPosition(int position) { return (position + 1) * 255 / kTransparencyPositions; }

TPreferencesFields FieldsFromPreferences(const TPreferences& p) {
  TPreferencesFields f;
  f.Folder = p.Folder;
  f.ThreadPerFile = std::to_string(p.ThreadPerFile);
  f.MaxDownloadFiles = std::to_string(p.MaxDownloadFiles);
  f.SegmentSize = FormatByteCount("", p.SegmentSize);
  f.UseProxy = p.Proxy.Enabled;
  f.ProxyNode = p.Proxy.Host;
  f.ProxyPort = std::to_string(p.Proxy.Port);
  f.ProxyTypeRow = ProxyTypeIndex(p.Proxy.ProxyType);
  f.ProxyAuthorization = p.Proxy.UseAuthentication;
  f.ProxyUser = p.Proxy.User;
  f.ProxyPassword = p.Proxy.Password;
  f.ShowIndicator = p.Indicator.Visible;
  f.TransparencyPosition = TransparencyPosition(p.Indicator.AlphaBlend);
  f.BigIcon = p.BigIcon;
  // A stored behaviour above 2 becomes -1. CheckPreferences later stores -1 as 0.
  f.ClipboardBehavior = p.ClipboardMonitor.Behavior <= 2 ? p.ClipboardMonitor.Behavior : -1;
  f.ClipboardOneLink = p.ClipboardMonitor.AddOneLink;
  f.ExtendedAddMode = p.ExtendedAddMode;
  f.NoMessageInTray = p.NoMessageInTray;
  f.FtpPassword = p.FtpPassword;
  f.FtpThreads = std::to_string(p.FtpThreads);
  f.FtpSafeMode = p.FtpSafeMode;
  return f;
}

TPreferencesCheck CheckPreferences(const TPreferences& incoming, const TPreferencesFields& f,
                                   const std::function<bool(const std::string& folder)>& askCreateFolder) {
  TPreferencesCheck check;
  TPreferences& e = check.Edited;
  // The check starts from the incoming record, so any setting the form does not show keeps its
  // value.
  e = incoming;

  // 1. The download folder: an absolute path (downloads never land relative to the working folder);
  // a missing one is created on request, one level.
  e.Folder = Trim(f.Folder, kLineBlanks);
  check.Field = TPreferencesField::Folder;
  // For example, "~/dl" and "dl" are refused; only a path starting with '/' is accepted.
  if (e.Folder.empty() || e.Folder.front() != '/') {
    check.Message = TextFmt("SFolderNotAbsolute", FormatArgs(e.Folder));
    return check;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(e.Folder, ec)) {
    if (askCreateFolder && askCreateFolder(e.Folder)) {
      // mkdir creates only the last component, so it fails when the parent is missing. If the
      // request is declined, or no askCreateFolder callback is given, checking continues with the
      // folder still absent.
      if (mkdir(e.Folder.c_str(), 0755) != 0) {
        check.Message = TextFmt("SCanNotCreateFolder", FormatArgs(e.Folder));
        return check;
      }
    }
  }
  check.Field = TPreferencesField::None;

  // 2., 3. Counts.
  if (!ReadIntField(f.ThreadPerFile, {TPreferencesField::ThreadPerFile, Text("SThreadPerFile"), MinThreadPerFile,
                                      MaxThreadPerFile},
                    e.ThreadPerFile, check))
    return check;
  if (!ReadIntField(f.MaxDownloadFiles, {TPreferencesField::MaxDownloadFiles, "max download files",
                                         MinMaxDownloadFiles, MaxMaxDownloadFiles},
                    e.MaxDownloadFiles, check))
    return check;

  // 4. The segment size, as a byte count within the bounds the download streams use.
  check.Field = TPreferencesField::SegmentSize;
  try {
    e.SegmentSize = ParseByteCount(f.SegmentSize);
  } catch (const EVyqError& error) {
    // ParseByteCount reports a malformed count by throwing EVyqError, and its message becomes the
    // check's message.
    check.Message = error.what();
    return check;
  }
  if (e.SegmentSize < MinSegmentSize || e.SegmentSize > MaxSegmentSize) {
    check.Message = TextFmt("SOutOfRange", FormatArgs(Text("SSegmentSize"), MinSegmentSize, MaxSegmentSize));
    return check;
  }
  check.Field = TPreferencesField::None;

  // 5. The proxy: its fields only while it is on, the credentials only with authentication.
  e.Proxy.Enabled = f.UseProxy;
  // With the proxy off, host, port, type and credentials keep their incoming values, so switching
  // it back on later brings them back.
  if (f.UseProxy) {
    e.Proxy.Host = f.ProxyNode;
    int port = 0;
    if (!ReadIntField(f.ProxyPort, {TPreferencesField::ProxyPort, Text("SProxyPort"), MinProxyPort, MaxProxyPort},
                      port, check))
      return check;
    e.Proxy.Port = port;
    // A row outside the ProxyTypes table falls back to row 0.
    const int row = f.ProxyTypeRow >= 0 && f.ProxyTypeRow < static_cast<int>(ProxyTypes.size()) ? f.ProxyTypeRow : 0;
    e.Proxy.ProxyType = ProxyTypes[row].Value;
    e.Proxy.UseAuthentication = f.ProxyAuthorization;
    if (f.ProxyAuthorization) {
      e.Proxy.User = f.ProxyUser;
      e.Proxy.Password = f.ProxyPassword;
    }
  }

  // 6. Switches. The transparency changes only when the track bar was moved: the mapping is not its
  // own inverse, so re-reading an untouched bar would drift the value on every OK.
  e.BigIcon = f.BigIcon;
  e.Indicator.Visible = f.ShowIndicator;
  if (f.TransparencyMoved) e.Indicator.AlphaBlend = AlphaFromPosition(f.TransparencyPosition);
  // Any value other than 1 or 2, including the -1 set for an unknown behaviour, is stored as 0.
  e.ClipboardMonitor.Behavior = static_cast<std::uint8_t>(f.ClipboardBehavior == 1 ? 1 : f.ClipboardBehavior == 2 ? 2 : 0);
  e.ClipboardMonitor.AddOneLink = f.ClipboardOneLink;
  e.ExtendedAddMode = f.ExtendedAddMode;
  e.NoMessageInTray = f.NoMessageInTray;
  e.FtpPassword = f.FtpPassword;
  e.FtpSafeMode = f.FtpSafeMode;

  // 7. Upload threads.
  if (!ReadIntField(f.FtpThreads, {TPreferencesField::FtpThreads, Text("SFtpThreads"), MinFtpThreads, MaxFtpThreads},
                    e.FtpThreads, check))
    return check;

  // 8. The language, when one is selected.
  if (f.LanguageFile) e.Language = *f.LanguageFile;
  // Ok is set only after every step has passed. Each earlier return leaves it false with Field and
  // Message set.
  check.Ok = true;
  return check;
}

std::string ClampCountText(const std::string& text, int maximum) {
  const auto value = ParseInt(text);
  // Only values above the maximum are clamped: "12" with maximum 10 gives "10". Text that does not
  // parse reads as -1 and is returned unchanged, as is any value below the maximum.
  if (value.value_or(-1) > maximum) return std::to_string(maximum);
  return text;
}

}  // namespace qv
