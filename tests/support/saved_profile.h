#pragma once
// The settings and the account as the profile on disk holds them, read the way a start reads them.

#include <string>

#include "engine/download/download_manager.h"
#include "engine/profile/preferences.h"
#include "engine/profile/profile_file.h"

namespace qvtest {

struct TSavedProfile {
  qv::TLoginInfo Login;
  qv::TPreferences Preferences;
};

inline TSavedProfile ReadSavedProfile() {
  TSavedProfile saved;
  qv::SetDefaultPreferences(saved.Preferences, saved.Login);
  qv::TDownloadManager manager;
  std::string uploads;
  qv::ReadProfile(qv::ProfilePath(), saved.Login, saved.Preferences, qv::ListPartOf(manager), uploads);
  return saved;
}

}  // namespace qvtest
