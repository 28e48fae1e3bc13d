// The profile file: settings, account, download queue and upload list in one binary file in the data
// folder, rewritten whole at every save.
//
// Layout (little-endian): "QvProf\0\0", version 1 (i32), reserved 0 (i32), the 32-byte user-name field,
// the 32-byte password field, the download list (written and read by TDownloadManager), then key/value
// pairs up to the end of the file (keys and most values are stream strings).
//
// Secrets (account, proxy and FTP passwords) are stored through platform::ProtectData. The password
// field and the "ProxyPassword" key of older files held the scrambled password; they are still read,
// and a save replaces them by the protected keys "AccountPassword" and "ProxyPasswordProtected".
//
// A save writes a temporary file in the same folder, flushes it and renames it over the old one, so a
// crash or a full disk never leaves a half-written profile. A load takes everything it can read: a value
// that is not valid keeps its default and the reading goes on; a file cut short keeps what precedes the
// cut. A file that could not be read completely is first copied aside ("<name>.damaged"), so that the
// next save does not destroy what the user may still want back.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "engine/profile/preferences.h"

namespace qv {

class TDownloadManager;

// "<data folder>/qv-manager.profile".
std::string ProfilePath();
// Raises std::runtime_error naming what is wrong when the data folder is refused, or when the profile
// file is there but not plainly the user's own: a link, someone else's, or open to others' writing
// (whoever may write it chooses the settings and the queue). Neither is changed.
void CheckProfileFile();

// What a load found, for the caller to tell the user.
struct TProfileLoadReport {
  enum class TOutcome {
    NoFile,        // first start: defaults stay
    Read,          // read completely
    Damaged,       // read up to damage or with values left at their defaults (Problems says which)
    NotAProfile,   // wrong magic: nothing read
    NewerVersion,  // written by a newer version: nothing read
  };
  TOutcome Outcome = TOutcome::NoFile;
  std::vector<std::string> Problems;  // user texts, one per problem
  std::string KeptAs;                 // where the unread file was copied; empty when none
  // One user text for all of it; empty when Outcome is NoFile or Read.
  std::string Message(const std::string& path) const;
};

// The download list's part of the file. The profile writes and reads the list at its fixed place and
// leaves the record format to the download manager.
struct TProfileListPart {
  std::function<void(std::ostream&)> Save;
  // False when the list is cut or damaged; reading stops there.
  std::function<bool(std::istream&)> Load;
  // What the load left out or repaired (user texts), told in the load report.
  std::function<std::vector<std::string>()> Repairs;
};
TProfileListPart ListPartOf(TDownloadManager& manager);

// Start-up: SetDefaultPreferences first, then LoadPreferences. Fills the two records, restores the
// download list through the manager and returns the stored upload-list text (empty when none).
// When the file could not be read completely, raises EVyqError with the report's message AFTER filling
// everything that could be read, so the caller shows the message and goes on. A file refused as
// CheckProfileFile refuses it raises std::runtime_error, with nothing read and the file left as it is.
void LoadPreferences(TLoginInfo& loginInfo, TPreferences& preferences, TDownloadManager& manager,
                     std::string& uploadListText);
// Save points (close, login, finished download, settings): writes the whole file atomically. Raises
// EInOutError when the file cannot be written; the previous file then stays as it was.
void SavePreferences(const TLoginInfo& loginInfo, const TPreferences& preferences,
                     const TDownloadManager& manager, const std::string& uploadListText);

// The same on an explicit path and list part, without raising for a damaged file (a refused one raises).
TProfileLoadReport ReadProfile(const std::string& path, TLoginInfo& loginInfo, TPreferences& preferences,
                               const TProfileListPart& list, std::string& uploadListText);
void WriteProfile(const std::string& path, const TLoginInfo& loginInfo, const TPreferences& preferences,
                  const TProfileListPart& list, const std::string& uploadListText);

// The reading of ReadProfile on a file's bytes, touching no file (KeptAs stays empty).
TProfileLoadReport DecodeProfile(std::string_view bytes, TLoginInfo& loginInfo, TPreferences& preferences,
                                 const TProfileListPart& list, std::string& uploadListText);

// The file's bytes (exposed for tests of the layout).
std::string EncodeProfile(const TLoginInfo& loginInfo, const TPreferences& preferences,
                          const TProfileListPart& list, const std::string& uploadListText);

}  // namespace qv
