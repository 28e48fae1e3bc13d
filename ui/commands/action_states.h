// Which commands are enabled, visible and checked, from what the lists show: the rule table of the
// main window's RefreshActions, as a pure function so that it can be checked case by case.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/download/file_data.h"
#include "engine/profile/preferences.h"

namespace qv {

struct TActionInputs {
  // Pages.
  bool DownloadTab = false, UploadTab = false, AcountTab = false;
  bool UrlListPage = false, FileListPage = false;
  bool UploadFilesPage = false, UploadedPage = false, UploadLinksPage = false;
  // The list the user sees: its node count and the rows of its selected nodes.
  int ActiveNodes = 0;
  std::vector<int> ActiveSelectedRows;
  TAccountState Account = asNotLoggedIn;
  // The selected items of UrlList (states and schedule marks) and the selected count of FileList.
  std::vector<TFileState> UrlSelectedStates;
  std::vector<bool> UrlSelectedScheduled;
  int FileListSelected = 0;
  // The upload controller's answers for its selection.
  bool UploadStartable = false, UploadPausable = false;
};

struct TActionState {
  std::optional<bool> Enabled, Visible, Checked;
};

std::map<std::string, TActionState> ComputeActionStates(const TActionInputs& in);

}  // namespace qv
